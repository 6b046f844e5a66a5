// The move of a page to UTF-8 with its new bytes handed on in pieces, so
// that a file of any size is written without its whole new text in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "veradiroz/to_utf8.h"

namespace veradiroz::recode {

// Fills result as ToUtf8InMemory does, but for its text: with emit, the new
// bytes go to emit in order, and nothing when the page stays as it is;
// without, into result.text (empty when the page stays as it is). Places
// are listed when places is given.
//
// Passes::Plain takes every tag through the tokenizer's states and every
// byte one at a time, all on the caller's thread: slower, and the same
// bytes, which the tests hold the fast passes to.
enum class Passes : std::uint8_t { Fast, Plain };
void MoveToUtf8(std::string_view fileBytes, const Utf8Job& job, bool readAsXml, Utf8Text& result,
                std::vector<Utf8Place>* places, const std::function<void(std::string_view)>& emit,
                Passes passes = Passes::Fast);

}  // namespace veradiroz::recode
