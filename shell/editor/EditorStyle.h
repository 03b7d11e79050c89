#pragma once

// The shell palette and font as the editor uses them.

#include "shell/Style.h"

namespace tolvo::editor
{
namespace colours = tolvo::style::colours;
using tolvo::style::mono;
}
