#pragma once

#include <stdexcept>

namespace tolvo::render
{
// A bad option or an unusable file: the tool prints the message and exits with status 2.
struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};
}
