#pragma once

namespace tr808
{

/** A count from a setting's text: leading white space, an optional sign and the leading decimal
    digits. No number gives 0, a negative count 0, and anything above limit saturates at limit. */
int countFrom (const char* text, int limit);

/** countFrom applied to an environment variable; 0 when it is not set. */
int environmentCount (const char* name, int limit);

/** True when the environment variable is set, to anything. */
bool environmentSet (const char* name);

} // namespace tr808
