// Reason phrases of HTTP status codes, for messages that name a server's answer.
#pragma once

#include <string>

namespace veluna {

// Standard reason phrase of a status code ("Not Found"), or "<unknown status code>".
std::string http_reason_phrase(int status);

}  // namespace veluna
