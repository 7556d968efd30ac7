#pragma once
// What differs between the programs in menu items 1 to 4.

struct IoTestSettings {
};
