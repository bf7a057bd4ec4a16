-- Neovim's own language client against the server, headless: a .asm buffer is opened, the
-- server started for it and attached, and the check waits for the initialize answer and the
-- greeting, then stops the client and waits for the server to end with status 0.
--   MORVANE=... WORK=... nvim --headless --noplugin -i NONE -u nvim_client.lua
-- Ends Neovim with status 0 when every check held, 1 otherwise (the reason on stderr).
local morvane = os.getenv('MORVANE')
local work = os.getenv('WORK')

local function fail(what)
  io.stderr:write('check failed: ' .. what .. '\n')
  vim.cmd('cquit')
end

vim.fn.mkdir(work, 'p')
local source = work .. '/main.asm'
vim.fn.writefile({ '    org $8000', 'start:', '    ld a, 1', '\tjp start', '    ret' }, source)
vim.cmd('edit ' .. vim.fn.fnameescape(source))
local buffer = vim.api.nvim_get_current_buf()

local init_result, greeting, exit_code = nil, nil, nil
local config = {
  name = 'morvane',
  cmd = { morvane, '--lsp' },
  root_dir = work,
  init_options = { target = 'zx48' },
  on_init = function(_, result) init_result = result end,
  on_exit = function(code) exit_code = code end,
  handlers = {
    ['window/logMessage'] = function(_, params)
      if params.type == 3 then greeting = params.message end
    end,
  },
}

-- The README's snippet starts the client when the buffer becomes an asm buffer. The check's own
-- observers (and the device of a document outside a project) join the configuration it gives.
local function observed(start)
  return function(given, ...)
    local merged = vim.tbl_extend('force', given or {}, config)
    merged.cmd, merged.root_dir = given.cmd, given.root_dir
    return start(merged, ...)
  end
end
if vim.lsp.start then vim.lsp.start = observed(vim.lsp.start) end
vim.lsp.start_client = observed(vim.lsp.start_client)
dofile(os.getenv('SETUP'))
vim.api.nvim_buf_set_option(buffer, 'filetype', 'asm')
local client_id
vim.wait(10000, function()
  for id, _ in pairs(vim.lsp.buf_get_clients(buffer)) do client_id = id end
  return client_id ~= nil
end, 20)
if not client_id then return fail('the README snippet did not start and attach the client') end

if not vim.wait(10000, function() return init_result ~= nil and greeting ~= nil end, 20) then
  return fail('no initialize answer or greeting')
end
if init_result.serverInfo.name ~= 'Morvane Language Server' then return fail('server name') end
if init_result.capabilities.textDocumentSync.change ~= 1 then return fail('full text synchronisation') end
if greeting ~= 'Morvane Language Server initialized' then return fail('greeting: ' .. greeting) end
if not vim.lsp.buf_is_attached(buffer, client_id) then return fail('the buffer is not attached') end

-- The buffer was opened with the client attached; the server answers in the order it was sent
-- messages, so each request below sees the analysis of the open.
local client = vim.lsp.get_client_by_id(client_id)
local uri = vim.uri_from_bufnr(buffer)
local function request(method, params)
  local response = client.request_sync(method, params, 10000, buffer)
  if not response or response.err then return fail(method .. ' failed') end
  return response.result
end
local function at(line, character)
  return { textDocument = { uri = uri }, position = { line = line, character = character } }
end

local definition = request('textDocument/definition', at(3, 6))
if not definition or definition.uri ~= uri or definition.range.start.line ~= 1 then
  return fail('definition of start: ' .. vim.inspect(definition))
end
local hover = request('textDocument/hover', at(2, 5))
if type(hover) ~= 'table' or type(hover.contents) ~= 'string'
    or not vim.startswith(hover.contents, 'Instruction: LD\n\nLoad value.') then
  return fail('hover over ld: ' .. vim.inspect(hover))
end
local items = request('textDocument/completion', at(3, 6))
local found = false
for _, item in ipairs(items or {}) do
  if item.label == 'start' and item.kind == 6 then found = true end
end
if not found then return fail('completion of st lacks the label start') end
local edits = request('textDocument/formatting',
  { textDocument = { uri = uri }, options = { tabSize = 4, insertSpaces = true } })
if not edits or #edits ~= 1 or edits[1].newText ~= '    ' or edits[1].range.start.line ~= 3 then
  return fail('formatting: ' .. vim.inspect(edits))
end

vim.lsp.stop_client(client_id)
if not vim.wait(10000, function() return exit_code ~= nil end, 20) then
  return fail('the server did not end after shutdown and exit')
end
if exit_code ~= 0 then return fail('exit status ' .. tostring(exit_code)) end
vim.cmd('qall!')
