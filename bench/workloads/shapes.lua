local Shape = {}
function Shape:cost() return self:area() * 3 end

local function subclass(area)
  local class = setmetatable({area = area}, {__index = Shape})
  class.__index = class
  return class
end

local classes = {
  subclass(function(self) return self.width * self.width end),
  subclass(function(self) return self.width * self.height end),
  subclass(function(self) return math.floor(self.width * self.height / 2) end),
}

return function()
  local shapes, total = {}, 0
  for i = 0, 119 do
    shapes[i + 1] = setmetatable({width = i % 7, height = 4}, classes[math.floor(i / 4) % 3 + 1])
  end
  for _ = 1, 10000 do
    for i = 1, #shapes do total = total + shapes[i]:cost() end
  end
  return total
end, 37140000
