// parseYaml on any text and path: the input is the path, a NUL, then the
// text. Both are copied into buffers of their exact size, so a read past
// the terminating NUL is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "yaml_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t pathLength = nul ? static_cast<size_t>(nul - data) : size;
    const size_t textStart = nul ? pathLength + 1 : size;

    std::vector<char> path(data, data + pathLength);
    path.push_back('\0');
    std::vector<char> text(data + textStart, data + size);
    text.push_back('\0');

    const char* value = nullptr;
    int length = -1;
    if (parseYaml(text.data(), path.data(), &value, &length)) {
        // The value lies inside the text, before its first NUL.
        const size_t textLength = std::strlen(text.data());
        if (!value || length < 0 || value < text.data() ||
            static_cast<size_t>(value - text.data()) + static_cast<size_t>(length) > textLength)
            std::abort();
        volatile char sink = 0;
        for (int i = 0; i < length; ++i) sink = sink ^ value[i];
    } else if (value != nullptr || length != 0) {
        std::abort();
    }
    return 0;
}
