for i = 1, 10 do pcall(load, string.dump(function() end)) end
return os.execute, io.popen, debug.getregistry
