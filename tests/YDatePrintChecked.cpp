// SPDX-License-Identifier: MIT
// Prints dates of every sign, for a build that treats any integer wrap-around
// as an error (-fsanitize=integer): writing a date must not wrap.
#include <YEEP/tags/YDate.h>

#include <climits>
#include <iostream>

int main() {
  using Date = YEEP::YDate<'-'>;
  for (const Date& date :
       {Date{-44, 3, 15}, Date{INT_MIN, INT_MIN, INT_MIN}, Date{INT_MAX, 2, 8}, Date{0, -1, 0}}) {
    std::cout << date << '\n';
  }
  std::cout << "printed\n";
}
