#pragma once

// One JSON-RPC message in, its responses and notifications out: requests are
// answered, documents kept up to date and analysed. Never fails: a malformed
// message is answered with an error response or ignored.

#include <expected>
#include <string>
#include <string_view>

#include "asm/src/lsp/records.hpp"

namespace asm_tool::lsp {

struct LspServer;

MessageOutput handle_message(LspServer& server, std::string_view body);

// A message already read as JSON (or the reason it could not be). With
// `analyse_changes` false, a didChange updates the text and publishes
// nothing; analyse_edited_document publishes for it later.
MessageOutput handle_parsed_message(LspServer& server, std::expected<Json, std::string> message,
                                    bool analyse_changes = true);

// The publications for the current text of an edited document: its
// analysis, or the refusal of a text over the limit (the document is then
// forgotten); none when it is not open.
std::vector<Notification> analyse_edited_document(LspServer& server, const std::string& uri);

// The URI of a didChange notification; empty for any other message.
std::string changed_document_uri(const Json& message);

// Whether a message asks about a document (hover, completion, …): such a
// request is answered from the texts alone, without waiting for analyses.
bool is_feature_request(const Json& message);

// The answer to `initialize`.
InitializeResult initialize_result();

}  // namespace asm_tool::lsp
