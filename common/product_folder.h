// The product's per-user data folder: "kovra\im\" below the user's Documents folder
// (local separators), ending with a separator; empty when the user has no Documents
// folder. The updater keeps its logs, its saved status and its downloads there, and the
// settings file of update and quorbit lies in it. Nothing is created here.
#pragma once

#include <string>

std::string ProductDataFolder();
