-- Lua has no non-local return, so the function's answer tells the enumeration to stop.
local function each(numbers, visit)
  for i = 1, #numbers do
    local found = visit(numbers[i])
    if found then return found end
  end
end

local function firstAbove(numbers, limit)
  return each(numbers, function(number)
    if number > limit then return number end
  end) or 0
end

return function()
  local numbers, total = {}, 0
  for i = 1, 40 do numbers[i] = i end
  for round = 1, 600000 do total = total + firstAbove(numbers, round % 40) end
  return total
end, 12300000
