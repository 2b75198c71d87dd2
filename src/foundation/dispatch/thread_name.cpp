#include "foundation/dispatch/thread_name.h"

#include <pthread.h>

namespace kelvane::dispatch {

namespace {

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string threadNameFor(std::string_view label) {
    while (label.size() > kMaxThreadNameBytes) {
        const auto dot = label.find('.');
        if (dot == std::string_view::npos || dot + 1 == label.size()) break;
        label.remove_prefix(dot + 1);
    }
    if (label.size() <= kMaxThreadNameBytes) return std::string(label);
    std::size_t cut = kMaxThreadNameBytes;
    while (cut > 0 && isContinuationByte(label[cut])) --cut;
    return std::string(label.substr(0, cut));
}

void nameCurrentThread(const std::string& name) {
    // Fails only for a name over 15 bytes, which threadNameFor never gives; a thread left
    // unnamed is no reason to stop its work.
    (void)::pthread_setname_np(::pthread_self(), name.c_str());
}

}  // namespace kelvane::dispatch
