local function keys(count)
  local kinds = {{}, {}, {}, {}}
  for i = 1, count do
    kinds[1][i] = i
    kinds[2][i] = {}
    kinds[3][i] = i * 0.01
    kinds[4][i] = tostring(i)
  end
  return kinds
end

return function()
  local total = 0
  for _, kind in ipairs(keys(100000)) do
    local map = {}
    for index, key in ipairs(kind) do map[key] = index end
    for _, key in ipairs(kind) do total = total + map[key] end
  end
  return total
end, 20000200000
