// Date numbers (Julian day numbers on the proleptic Gregorian calendar with the 4000-year rule),
// the storage text YYYYMMDD and the display texts of the date styles.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace telq {

inline constexpr int32_t FirstDateNumber = 1721120;
inline constexpr int32_t LastDateNumber = 25657575;
inline constexpr int32_t EmptyDate = 0;
inline constexpr int32_t InvalidDate = -1;

extern uint8_t DateStyle;

bool IsLeapYear(uint16_t year);
bool IsValidDate(uint16_t month, uint16_t day, uint16_t year);
int32_t DateToNumber(uint16_t month, uint16_t day, uint16_t year);
void NumberToDate(int32_t number, uint16_t& month, uint16_t& day, uint16_t& year);
std::string DateToStorage(int32_t number);
std::string DateToText(int32_t number);
int32_t StorageToDate(std::string_view text);
int32_t TextToDate(std::string_view text);
std::string CenturyText();

// The style for a regional short date format (first field letter and separator).
uint8_t DateStyleFor(char firstField, char separator);

// Sets DateStyle once at start-up: the Win32 program from the regional settings, the DOS
// program keeps 0.
void DatesStartup();

}  // namespace telq
