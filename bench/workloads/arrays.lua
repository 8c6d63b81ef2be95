local function countPrimes(flags, size)
  local count = 0
  for i = 1, size do flags[i] = true end
  for i = 2, size do
    if flags[i] then
      count = count + 1
      local multiple = i + i
      while multiple <= size do
        flags[multiple] = false
        multiple = multiple + i
      end
    end
  end
  return count
end

return function()
  local flags, total = {}, 0
  for _ = 1, 200 do total = total + countPrimes(flags, 50000) end
  return total
end, 1026600
