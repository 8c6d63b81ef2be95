local function holds(real, imaginary)
  local x, y = 0, 0
  for _ = 1, 100 do
    x, y = x * x - y * y + real, 2 * x * y + imaginary
    if x * x + y * y > 4 then return false end
  end
  return true
end

return function()
  local count = 0
  for row = 0, 299 do
    for column = 0, 299 do
      if holds(column / 100 - 2, row / 100 - 1.5) then count = count + 1 end
    end
  end
  return count
end, 15518
