local function tree(depth)
  if depth == 0 then return {left = nil, right = nil} end
  return {left = tree(depth - 1), right = tree(depth - 1)}
end

local function count(node)
  if node.left == nil then return 1 end
  return 1 + count(node.left) + count(node.right)
end

return function()
  local kept, total = tree(15), 0
  for _ = 1, 400 do total = total + count(tree(12)) end
  return total + count(kept)
end, 3341935
