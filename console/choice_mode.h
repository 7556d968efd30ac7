#pragma once
// How the console takes a key that chooses: the menu's choice, and the key
// that ends a test of items 1 to 4, which is taken the same way.

enum class ChoiceMode {
    one_character,  // read_key: an extended key gives 0, then its scan code is the next choice
    whole_key_character,  // the whole key is taken; only its character code counts
    whole_key_string,  // polled, taken whole, compared as a string; an extended key never matches
};
