#pragma once

#include <string>

namespace vorlen::http {

// The standard reason phrase of an HTTP status code with each word capitalised ("Bad Request", "Ok"); a code
// without a phrase of its own gets the name of its class ("Client Error").
std::string reasonPhrase(int status);

} // namespace vorlen::http
