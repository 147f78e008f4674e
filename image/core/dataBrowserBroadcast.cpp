#include "image/core/dataBrowserBroadcast.h"

#include "platform/dispatch/qvWindowPost.h"

std::function<void()> dataBrowserBroadcastBlock(int64_t code, int64_t value1, int64_t value2)
{
    return [code, value1, value2] { qvPostToWindows(code, value1, value2); };
}
