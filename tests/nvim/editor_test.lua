-- Neovim's own LSP client against the real server, through editors/nvim (require('qel')).
--
-- Run headless from CTest:
--   nvim --headless -u NONE -i NONE -n --cmd 'set rtp^=<repo>/editors/nvim' -c 'luafile <this>'
-- with QEL_LSP_BINARY and QEL_REPO_ROOT set. Works on a copy of examples/workspace in a temp
-- directory. Prints one line per case and a closing "N passed, N failed" line; the exit status
-- is 0 only if every case passed.

local binary = assert(os.getenv('QEL_LSP_BINARY'), 'QEL_LSP_BINARY is not set')
local repo = assert(os.getenv('QEL_REPO_ROOT'), 'QEL_REPO_ROOT is not set')
local timeout_ms = 15000

local function say(text)
  io.stdout:write(text .. '\n')
  io.stdout:flush()
end

-- Any error outside a case must still end the editor, or the test would only end by its timeout.
local function abort(err)
  io.stdout:write('setup failed: ' .. tostring(err) .. '\n' .. debug.traceback() .. '\n')
  io.stdout:flush()
  vim.cmd('cquit 2')
end

local function main()
  vim.lsp.set_log_level(vim.log.levels.OFF or 'ERROR')
  vim.cmd('filetype on')

  local workspace = vim.fn.tempname() .. '-qel-workspace'
  vim.fn.mkdir(workspace, 'p')
  vim.fn.system({ 'cp', '-R', repo .. '/examples/workspace/.', workspace })
  assert(vim.v.shell_error == 0, 'copying the example workspace failed')

  local function path(relative)
    return workspace .. '/' .. relative
  end

  local function write(relative, lines)
    vim.fn.mkdir(vim.fn.fnamemodify(path(relative), ':h'), 'p')
    vim.fn.writefile(lines, path(relative))
  end

  -- A source document without its Contract section.
  local farewell = 'greeter/.qel/source/greeter/farewell.py.md'
  write(farewell, {
    '# greeter.farewell',
    '',
    '## Purpose',
    '',
    'Says goodbye.',
    '',
    '## Exports',
    '',
    '- `farewell`: the goodbye for one name.',
    '',
    '## Imports',
    '',
    'None: this module uses the standard library only.',
    '',
    '## Source',
    '',
    '##### farewell',
    '',
    'Says goodbye to one person.',
    '',
    '```python',
    'def farewell(name: str) -> str:',
    '    return f"Goodbye, {name}!"',
    '```',
  })

  local qel = require('qel')
  qel.setup({ cmd = { binary }, client = { cmd_env = { QEL_LSP_LOG = 'off' } } })

  local function wait_for(what, condition)
    if not vim.wait(timeout_ms, condition, 20) then
      error('timed out waiting for ' .. what, 2)
    end
  end

  local function open(relative)
    vim.cmd('edit ' .. vim.fn.fnameescape(path(relative)))
    local bufnr = vim.api.nvim_get_current_buf()
    wait_for('the client to attach to ' .. relative, function()
      for _, client in pairs(vim.lsp.buf_get_clients(bufnr)) do
        if client.name == 'qel-lsp' and client.initialized then
          return true
        end
      end
      return false
    end)
    return bufnr
  end

  local function qel_diagnostics(bufnr)
    local out = {}
    for _, d in ipairs(vim.diagnostic.get(bufnr)) do
      if d.source == 'qel' then
        table.insert(out, d)
      end
    end
    return out
  end

  local function messages(diagnostics)
    local out = {}
    for _, d in ipairs(diagnostics) do
      table.insert(out, string.format('%d:%s', d.lnum, d.message))
    end
    return table.concat(out, ' | ')
  end

  local function expect_equal(actual, expected, what)
    if not vim.deep_equal(actual, expected) then
      error(string.format('%s: expected %s, got %s', what, vim.inspect(expected), vim.inspect(actual)), 2)
    end
  end

  local function request(bufnr, method, params)
    local answers, err = vim.lsp.buf_request_sync(bufnr, method, params, timeout_ms)
    assert(answers, 'no answer to ' .. method .. ': ' .. tostring(err))
    for _, answer in pairs(answers) do
      assert(answer.err == nil, method .. ' failed: ' .. vim.inspect(answer.err))
      return answer.result
    end
  end

  local function completion_labels(bufnr, line)
    vim.api.nvim_buf_set_lines(bufnr, -1, -1, false, { '## ' })
    local last = vim.api.nvim_buf_line_count(bufnr) - 1
    local result = request(bufnr, 'textDocument/completion', {
      textDocument = { uri = vim.uri_from_bufnr(bufnr) },
      position = { line = last, character = 3 },
    })
    vim.api.nvim_buf_set_lines(bufnr, last, last + 1, false, {})
    local items = result and (result.items or result) or {}
    local labels = {}
    for _, item in ipairs(items) do
      table.insert(labels, item.label)
    end
    return labels
  end

  local cases = {}
  local function case(name, body)
    table.insert(cases, { name = name, body = body })
  end

  case('a broken document shows its findings through vim.diagnostic', function()
    local bufnr = open(farewell)
    wait_for('findings on the broken document', function()
      return #qel_diagnostics(bufnr) > 0
    end)
    local found = qel_diagnostics(bufnr)
    expect_equal(messages(found), '0:source md requires ## Contract', 'findings')
    expect_equal(found[1].severity, vim.diagnostic.severity.ERROR, 'severity')

    -- A clean document of the same package has none.
    local clean = open('greeter/.qel/source/greeter/names.py.md')
    vim.wait(300)
    expect_equal(messages(qel_diagnostics(clean)), '', 'findings on a clean document')
  end)

  case('completion after "## " offers the section titles of the document kind', function()
    local source = open('greeter/.qel/source/greeter/names.py.md')
    expect_equal(completion_labels(source), { 'Purpose', 'Contract', 'API', 'Source', 'Cases' }, 'source document')
    local test_doc = open('greeter/.qel/test/test_greeting.py.md')
    expect_equal(completion_labels(test_doc), { 'Purpose', 'Covers', 'Cases', 'Test' }, 'test document')
  end)

  case('go to definition on a wiki link jumps to the linked symbol', function()
    local bufnr = open('greeter/.qel/source/greeter/greeting.py.md')
    local lines = vim.api.nvim_buf_get_lines(bufnr, 0, -1, false)
    local row = vim.fn.index(lines, '- [[greeter.names#title_case]] to tidy the name.') + 1
    assert(row > 0, 'the import line is in the document')
    vim.api.nvim_win_set_cursor(0, { row, 6 })
    vim.lsp.buf.definition()
    local target = path('greeter/.qel/source/greeter/names.py.md')
    wait_for('the jump to names.py.md', function()
      return vim.api.nvim_buf_get_name(0) == target
    end)
    local cursor = vim.api.nvim_win_get_cursor(0)
    expect_equal(cursor[1], 22, 'line of the jump')
    expect_equal(vim.api.nvim_get_current_line(), '##### title_case', 'text at the jump')
  end)

  case('a symbol completion accepted in a wiki link leads to its definition', function()
    local bufnr = open('greeter/.qel/source/greeter/greeting.py.md')
    local typed = 'Names are tidied by [[greeter.names#tit'
    local row = vim.api.nvim_buf_line_count(bufnr) + 1 -- 0-based, after a blank line
    vim.api.nvim_buf_set_lines(bufnr, -1, -1, false, { '', typed })
    local result = request(bufnr, 'textDocument/completion', {
      textDocument = { uri = vim.uri_from_bufnr(bufnr) },
      position = { line = row, character = #typed },
    })
    local chosen
    for _, item in ipairs(result and (result.items or result) or {}) do
      if item.label == 'title_case' then
        chosen = item
      end
    end
    assert(chosen, 'title_case is offered: ' .. vim.inspect(result))
    -- Accepting the item replaces the part of the name typed so far with its insert text.
    local accepted = typed:sub(1, #typed - #'tit') .. chosen.insertText
    expect_equal(accepted, 'Names are tidied by [[greeter.names#title_case]]', 'accepted line')
    vim.api.nvim_buf_set_lines(bufnr, row, row + 1, false, { accepted })

    vim.api.nvim_win_set_cursor(0, { row + 1, #'Names are tidied by [[greeter.names#ti' })
    vim.lsp.buf.definition()
    local target = path('greeter/.qel/source/greeter/names.py.md')
    wait_for('the jump to names.py.md', function()
      return vim.api.nvim_buf_get_name(0) == target
    end)
    expect_equal(vim.api.nvim_win_get_cursor(0)[1], 22, 'line of the jump')
    expect_equal(vim.api.nvim_get_current_line(), '##### title_case', 'text at the jump')

    -- The link the completion made passes the checks.
    vim.api.nvim_set_current_buf(bufnr)
    vim.wait(500)
    expect_equal(messages(qel_diagnostics(bufnr)), '', 'findings after the accepted completion')
    -- Back to the text on disk, which later cases open again.
    vim.api.nvim_buf_set_lines(bufnr, row - 1, row + 1, false, {})
    vim.bo[bufnr].modified = false
  end)

  case('document symbols lead into the document itself', function()
    local relative = 'greeter/.qel/source/greeter/greeting.py.md'
    local bufnr = open(relative)
    vim.fn.setqflist({}, 'r')
    vim.fn.setloclist(0, {}, 'r')
    vim.lsp.buf.document_symbol()
    local function items()
      local list = vim.fn.getloclist(0)
      return #list > 0 and list or vim.fn.getqflist()
    end
    wait_for('the symbol list', function()
      return #items() > 0
    end)
    local entries = {}
    for _, item in ipairs(items()) do
      table.insert(entries, string.format('%s:%d:%s', vim.api.nvim_buf_get_name(item.bufnr), item.lnum, item.text))
    end
    local file = path(relative)
    expect_equal(entries[1], file .. ':3:[Namespace] 概要', 'first symbol')
    expect_equal(entries[#entries], file .. ':36:[Function] greet', 'last symbol')
    vim.cmd('cclose | lclose')
    vim.api.nvim_set_current_buf(bufnr)
  end)

  case('a code action appends the missing section and the finding goes away', function()
    local bufnr = open(farewell)
    local before = vim.api.nvim_buf_line_count(bufnr)
    local offered = {}
    local original_select = vim.ui.select
    vim.ui.select = function(items, opts, on_choice)
      for i, item in ipairs(items) do
        local title = opts.format_item(item)
        table.insert(offered, title)
        if title == 'Add missing sections: Contract' then
          return on_choice(item, i)
        end
      end
      on_choice(nil, nil)
    end
    local ok, err = pcall(function()
      vim.lsp.buf.code_action()
      wait_for('the edit of the code action', function()
        return vim.api.nvim_buf_line_count(bufnr) > before
      end)
    end)
    vim.ui.select = original_select
    assert(ok, tostring(err) .. ' (offered: ' .. table.concat(offered, ', ') .. ')')
    local added = vim.api.nvim_buf_get_lines(bufnr, before, -1, false)
    expect_equal(added, { '', '## Contract', '', 'Fill in this section.', '' }, 'appended lines')
    wait_for('the finding to clear', function()
      return #qel_diagnostics(bufnr) == 0
    end)
  end)

  case('findings on a generated file show on the Markdown line it came from', function()
    local markdown = 'greeter/.qel/source/greeter/names.py.md'
    local md_buf = open(markdown)
    local md_lines = vim.api.nvim_buf_get_lines(md_buf, 0, -1, false)
    local code_row = vim.fn.index(md_lines, '    return " ".join(word.capitalize() for word in name.split())')
    assert(code_row > 0, 'the code line is in the document')

    -- What the generator would write: the header, a blank line, then the code of the block.
    local generated = 'greeter/src/greeter/names.py'
    write(generated, {
      '# Generated by qel. Do not edit. Source: .qel/source/greeter/names.py.md.',
      '',
      'def title_case(name: str) -> str:',
      '    return " ".join(word.capitalize() for word in name.split())',
    })
    vim.cmd('edit ' .. vim.fn.fnameescape(path(generated)))
    local gen_buf = vim.api.nvim_get_current_buf()
    expect_equal(#vim.lsp.buf_get_clients(gen_buf), 0, 'qel-lsp clients on the generated file')

    -- Another tool's findings: one in the code, one on the header that maps nowhere.
    local other = vim.api.nvim_create_namespace('some-other-server')
    vim.diagnostic.set(other, gen_buf, {
      { lnum = 3, col = 4, end_lnum = 3, end_col = 10, message = 'return type is wrong', severity = vim.diagnostic.severity.ERROR, source = 'checker' },
      { lnum = 0, col = 0, end_lnum = 0, end_col = 1, message = 'header finding', severity = vim.diagnostic.severity.WARN, source = 'checker' },
    })
    local function carried()
      return vim.diagnostic.get(md_buf, { namespace = qel.namespace })
    end
    wait_for('the finding on the Markdown buffer', function()
      return #carried() > 0
    end)
    vim.wait(200)
    local shown = carried()
    expect_equal(#shown, 1, 'carried findings')
    expect_equal(
      { shown[1].lnum, shown[1].col, shown[1].end_lnum, shown[1].end_col, shown[1].message, shown[1].source },
      { code_row, 4, code_row, 10, 'return type is wrong', 'checker' },
      'carried finding'
    )

    -- When the other tool clears its findings, the carried ones go too.
    vim.diagnostic.reset(other, gen_buf)
    wait_for('the carried finding to clear', function()
      return #carried() == 0
    end)

    -- A file without the header is not generated: its findings stay where they are.
    local plain = 'greeter/notes.py'
    write(plain, { 'x = 1' })
    vim.cmd('edit ' .. vim.fn.fnameescape(path(plain)))
    vim.diagnostic.set(other, vim.api.nvim_get_current_buf(), {
      { lnum = 0, col = 0, message = 'plain finding', severity = vim.diagnostic.severity.ERROR },
    })
    vim.wait(300)
    expect_equal(#carried(), 0, 'findings of a file without the header')
  end)

  case(':QelGenerate writes the workspace and lists what it refused', function()
    local function generate(opts)
      local done
      opts.on_done = function(result)
        done = result
      end
      opts.quiet = true
      assert(qel.generate(opts), 'generate did not start')
      wait_for('qel-lsp generate to end', function()
        return done ~= nil
      end)
      return done
    end
    local header = path('shapes/include/shapes/polygon.hpp')
    generate({ root = workspace })
    expect_equal(vim.fn.readfile(header)[1]:find('// Generated by qel', 1, true), 1, 'header of the generated file')

    -- A hand edit is refused and named in the quickfix list.
    local lines = vim.fn.readfile(header)
    table.insert(lines, '// mine')
    vim.fn.writefile(lines, header)
    local result = generate({ root = workspace })
    expect_equal(result.status, 1, 'exit status with a hand edit')
    local refused = {}
    for _, item in ipairs(vim.fn.getqflist()) do
      if vim.api.nvim_buf_get_name(item.bufnr) == header then
        table.insert(refused, item.text)
      end
    end
    expect_equal(refused, { 'refusing to overwrite file edited by hand since it was generated; --force replaces it' },
      'quickfix entries on the edited file')

    local forced = generate({ root = workspace, force = true })
    expect_equal(vim.fn.readfile(header)[#vim.fn.readfile(header)] == '// mine', false, 'the hand edit replaced')
    expect_equal(forced.summary:find('1 updated', 1, true) ~= nil, true, 'summary after --force: ' .. forced.summary)
    expect_equal(vim.fn.exists(':QelGenerate'), 2, ':QelGenerate is defined')
  end)

  case("clangd's finding on a generated header shows on the Markdown line of the fault", function()
    -- A type error in a code block of the C++ example, generated to disk.
    local markdown = 'shapes/.qel/source/polygon.hpp.md'
    local fault = '    int* fault = twice;'
    local lines = vim.fn.readfile(path(markdown))
    local fault_row = vim.fn.index(lines, '    double twice = 0;') + 1
    assert(fault_row > 0, 'the code line is in the document')
    table.insert(lines, fault_row + 1, fault)
    vim.fn.writefile(lines, path(markdown))
    local done
    assert(qel.generate({ root = workspace, quiet = true, on_done = function(result)
      done = result
    end }), 'generate did not start')
    wait_for('qel-lsp generate to end', function()
      return done ~= nil
    end)
    write('shapes/compile_flags.txt', { '-xc++', '-std=c++20', '-Iinclude' })

    local md_buf = open(markdown)
    local header = path('shapes/include/shapes/polygon.hpp')
    vim.cmd('edit ' .. vim.fn.fnameescape(header))
    local gen_buf = vim.api.nvim_get_current_buf()
    local start = vim.lsp.start or function(config)
      local id = vim.lsp.start_client(config)
      vim.lsp.buf_attach_client(0, id)
      return id
    end
    start({ name = 'clangd', cmd = { 'clangd', '--log=error' }, root_dir = path('shapes') })

    local function errors_on(bufnr, namespace)
      local out = {}
      for _, d in ipairs(vim.diagnostic.get(bufnr, namespace and { namespace = namespace } or nil)) do
        if d.severity == vim.diagnostic.severity.ERROR then
          table.insert(out, d)
        end
      end
      return out
    end
    if not vim.wait(90000, function()
      return #errors_on(gen_buf) > 0
    end, 50) then
      error('clangd reported nothing on the generated header')
    end
    local reported = errors_on(gen_buf)[1]
    expect_equal(vim.api.nvim_buf_get_lines(gen_buf, reported.lnum, reported.lnum + 1, false)[1], fault,
      'the line clangd points at')
    wait_for('the finding on the Markdown buffer', function()
      return #errors_on(md_buf, qel.namespace) > 0
    end)
    local carried = errors_on(md_buf, qel.namespace)[1]
    expect_equal(carried.lnum, fault_row, 'Markdown line of the carried finding (from 0)')
    expect_equal(carried.col, reported.col, 'column of the carried finding')
    expect_equal(carried.message, reported.message, 'message of the carried finding')
    for _, client in pairs(vim.lsp.get_active_clients()) do
      if client.name == 'clangd' then
        client.stop()
      end
    end
  end)

  case('byte columns convert to and from the server encoding', function()
    -- 'é' is 2 bytes / 1 unit, '日' 3 bytes / 1 unit, '😀' 4 bytes / 2 UTF-16 units.
    local line = 'aé日😀b'
    for _, c in ipairs({
      { byte = 0, ['utf-8'] = 0, ['utf-16'] = 0, ['utf-32'] = 0 },
      { byte = 3, ['utf-8'] = 3, ['utf-16'] = 2, ['utf-32'] = 2 },
      { byte = 6, ['utf-8'] = 6, ['utf-16'] = 3, ['utf-32'] = 3 },
      { byte = 10, ['utf-8'] = 10, ['utf-16'] = 5, ['utf-32'] = 4 },
      { byte = 11, ['utf-8'] = 11, ['utf-16'] = 6, ['utf-32'] = 5 },
      { byte = 13, ['utf-8'] = 13, ['utf-16'] = 8, ['utf-32'] = 7 }, -- past the end
    }) do
      for _, encoding in ipairs({ 'utf-8', 'utf-16', 'utf-32' }) do
        expect_equal(qel.to_units(line, c.byte, encoding), c[encoding], encoding .. ' units of byte ' .. c.byte)
        expect_equal(qel.to_bytes(line, c[encoding], encoding), c.byte, encoding .. ' bytes of unit ' .. c[encoding])
      end
    end
  end)

  local passed, failed = 0, 0
  for _, c in ipairs(cases) do
    local ok, err = pcall(c.body)
    if ok then
      passed = passed + 1
      say('ok - ' .. c.name)
    else
      failed = failed + 1
      say('not ok - ' .. c.name .. ': ' .. tostring(err))
    end
  end

  for _, client in pairs(vim.lsp.get_active_clients()) do
    client.stop()
  end
  vim.wait(2000, function()
    return #vim.lsp.get_active_clients() == 0
  end, 20)
  vim.fn.delete(workspace, 'rf')

  say(string.format('%d passed, %d failed', passed, failed))
  vim.cmd(failed == 0 and 'qall!' or 'cquit 1')
end

xpcall(main, abort)
