-- Runs the twin named on the command line, which answers its function and the expected result.
local run, expected = dofile(arg[1])
local start = os.clock()
local answer = run()
local seconds = os.clock() - start
assert(answer == expected, "wrong answer " .. answer)
print(math.floor(seconds * 1000 + 0.5))
