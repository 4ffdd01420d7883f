#include "kit/sha256_stream.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tavlin {
namespace {

std::span<const uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(SHA256Stream, PiecesHashAsTheWholeAndTheStreamStartsAgain) {
    const std::string text(100'000, 'x');
    CVCrypto::SHA256Stream stream;
    EXPECT_EQ(stream.finishHex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    for (size_t at = 0; at < text.size(); at += 7'919) {
        stream.update(bytesOf(std::string_view(text).substr(at, 7'919)));
    }
    stream.update({});
    EXPECT_EQ(stream.finishHex(), CVCrypto::sha256Hex(bytesOf(text)));
    stream.update(bytesOf("abc"));
    EXPECT_EQ(stream.finishHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace tavlin
