// The build settings the fuzzed files read, as the test builds set them.
#pragma once
#define TESSAL_WIDEN_LITERAL(x) L##x
#define TESSAL_WIDEN(x) TESSAL_WIDEN_LITERAL(x)
#define TESSAL_SERVER_ORIGIN "http://127.0.0.1:48080"
#define TESSAL_SERVER_ORIGIN_W TESSAL_WIDEN(TESSAL_SERVER_ORIGIN)
