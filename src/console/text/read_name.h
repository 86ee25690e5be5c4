// Reading the player's name: one word from a stream, converted by the codec.
#pragma once

#include <cstddef>
#include <cstdio>

#include "console/text/codec.h"

// Reads one word from `in` (white space before it skipped, the white space
// after it left unread) and converts it with DecodeName. End of input gives
// an empty name.
size_t ReadNameFrom(FILE* in, const TextCodec& codec, char* name, size_t size);
