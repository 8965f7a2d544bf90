#pragma once
// Placeholder until the message layer is built.
inline void flushSends() {}
