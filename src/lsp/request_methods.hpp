// The request methods of the language server, added to the method table of the backend
// that answers them.
#pragma once

#include "lsp/document_backend.hpp"
#include "lsp/method_table.hpp"

namespace morvane::lsp {

// Adds every request handler (navigation, rename, symbols, completion, hover, signature
// help, code actions, folding, links, inlay hints, formatting) to `table`. The handlers
// read `backend`, which must outlive the table.
void register_request_methods(LspBackend& backend, MethodTable& table);

}  // namespace morvane::lsp
