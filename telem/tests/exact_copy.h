// A string in a heap block of exactly its size, NUL included, so that ASan
// reports any read past that NUL.
#pragma once

#include <cstring>
#include <memory>
#include <string>

inline std::unique_ptr<char[]> exactCopy(const std::string& s) {
    std::unique_ptr<char[]> p(new char[s.size() + 1]);
    std::memcpy(p.get(), s.c_str(), s.size() + 1);
    return p;
}
