#pragma once
// What differs between the programs on the monitor panel (items 5 and 6).

struct PanelSettings {
};
