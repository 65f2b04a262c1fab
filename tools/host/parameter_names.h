// Names of the driver's method parameters by position, so that the readable output says
// "param 4 (reference number)" instead of a bare number. Written from the platform's method
// descriptions, not from the add-in's own tables.
#pragma once

#include <string>

// The name of parameter `position` of the driver method called `method` (English or Russian
// name, as typed); empty when the method or position has none.
std::string parameterName(const std::string& method, long position);

// One line per driver method: its names and its parameters with their names, for `help`.
std::string driverMethodsHelp();
