// Opens an address in the user's default web browser.
#pragma once

#include <string>

namespace kova {

// Asks the system to show `adresse` in the default browser and returns at
// once, without waiting for the browser. The address goes to the opener as
// one argument (no shell). Returns whether the opener could be started;
// what the browser then does is not known.
bool ouvrir_navigateur(const std::string& adresse) noexcept;

}  // namespace kova
