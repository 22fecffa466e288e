#pragma once

// How long a test waits for a unit's job or a program's end. Such a wait returns as soon as what
// it waits for comes, so it is long: a sanitized suite on a loaded 2-core machine runs several
// times slower than alone.
constexpr int jobTimeoutMs = 120000;
