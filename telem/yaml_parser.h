// Looks one value up by path in the session-information text.
#pragma once

// Scans `data` (NUL-terminated) for the line that completes `path`, e.g.
// "SessionInfo:Sessions:SessionNum:{1}SessionType:". On success *val points
// at the value inside `data` (not NUL-terminated) and *len holds its length.
bool parseYaml(const char* data, const char* path, const char** val, int* len);

// The same for a text that may have no NUL: its bytes end at `end` at the
// latest. For a text that another process may rewrite while it is scanned.
bool parseYaml(const char* data, const char* end, const char* path, const char** val, int* len);

// Copies a value found by parseYaml into `dest`, which has room for
// maxLen + 1 bytes: at most maxLen bytes, then a NUL. Returns 1 when the
// whole value fit, else minus its length.
int copySessionValue(const char* value, int length, char* dest, int maxLen);
