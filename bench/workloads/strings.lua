local char, byte = string.char, string.byte

local function text(seed)
  local pieces = {}
  for i = 1, 20000 do
    local code = (i + seed) % 27
    pieces[i] = code % 9 == 0 and " " or char(96 + code)
  end
  return table.concat(pieces)
end

local function wordsIn(line)
  local count = 0
  for i = 1, #line do
    if byte(line, i) == 32 then count = count + 1 end
  end
  return count
end

return function()
  local total = 0
  for round = 1, 300 do total = total + wordsIn(text(round)) end
  return total
end, 666666
