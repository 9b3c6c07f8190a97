// The work areas: 40 numbered areas, each holding at most one open table, and one current area
// on which every other operation works. The front end reaches the tables only through them
// (with the search's types, search_types.h); the engine's start-up and its lower layers (the
// platform, the run time, the error road, the text helpers) it takes as they are.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/table/search/search_types.h"

namespace telq {

class TAreaTable;

inline constexpr uint8_t AreaCount = 40;

// The number of the current area, 1 to 40.
extern uint8_t CurrentArea;
// The table of the current area, or none.
TAreaTable* CurrentTable();
// The table held by area n (0 to 40), or none.
TAreaTable* AreaTable(uint8_t n);

// Makes area n current; false and nothing changed for 0 and above 40.
bool SelectArea(uint8_t n);
// Closes the current area's table and opens name in it (empty name: only closes). True when
// the area holds a table afterwards, or when the name was empty.
bool UseTable(const std::string& name, bool readWrite, bool shared);
// The 1-based number of the named field of the current table, 0 for none.
uint16_t FieldNumber(const std::string& name);
// The current record's stored text of the named field.
std::string FieldValue(const std::string& name);
// The number of the field that FieldValue(name) reads in the current table, for a caller that
// reads it record after record; 0 without a table or such a field (FieldValue then reports it).
uint16_t FieldValueNumber(const std::string& name);
// The current record's stored text of field n as FieldValueNumber numbered it: what FieldValue
// gives, without a text of its own. It lies in the record buffer until the table moves.
std::string_view FieldValueAt(uint16_t n);
// FieldValueAt of each of numbers in turn into values, which has room for as many: one call for
// a whole listing line.
void FieldValuesAt(std::span<const uint16_t> numbers, std::string_view* values);
// The record search on the current table; field and record are read and written.
uint16_t SearchArea(const std::string& text, uint16_t& field, int32_t& record, int32_t last);
// SearchArea again after each hit that acceptance does not take, until a hit it takes or none
// (field is passed in anew each time). Where nothing of the table can tell, the hits it does
// not take never leave the search's walk.
uint16_t SearchAreaAccepted(const std::string& text, uint16_t& field, int32_t& record, int32_t last,
                            const TSearchAcceptance& acceptance);
// Destroys every table; area 1 becomes current.
void CloseAllAreas();
// True when the current area holds a table; otherwise reports 1008, "Area not active".
bool AreaActive();

// Empties the areas and registers CloseAllAreas as an exit procedure, ahead of the one
// registered before.
void WorkAreasStartup();

}  // namespace telq
