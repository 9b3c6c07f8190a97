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

// The display style, 0 to 10: order of the parts and separator. A value beyond 10 is read as
// style 0.
extern uint8_t DateStyle;
inline constexpr uint8_t DateStyleCount = 11;

enum class TDateOrder { MonthDayYear, DayMonthYear, YearMonthDay };
TDateOrder DateStyleOrder(uint8_t style);
// The 10-character template of a style, and the 8-character mask of two-digit years made from
// it.
std::string_view DateStyleTemplate(uint8_t style);
std::string_view DateStyleMask(uint8_t style);

bool IsLeapYear(uint16_t year);
bool IsValidDate(uint16_t month, uint16_t day, uint16_t year);
int32_t DateToNumber(uint16_t month, uint16_t day, uint16_t year);
void NumberToDate(int32_t number, uint16_t& month, uint16_t& day, uint16_t& year);
std::string DateToStorage(int32_t number);
std::string DateToText(int32_t number);
int32_t StorageToDate(std::string_view text);
int32_t TextToDate(std::string_view text);
std::string CenturyText();

// Takes the run of digits at the start of text (cut to 4 characters) and removes the run and
// the one character after it from text.
std::string_view TakeDigitRun(std::string_view& text);

// The style for a regional short date format (first field letter and separator).
uint8_t DateStyleFor(char firstField, char separator);

// Sets DateStyle once at start-up: the Win32 program from the regional settings, the DOS
// program keeps 0.
void DatesStartup();

}  // namespace telq
