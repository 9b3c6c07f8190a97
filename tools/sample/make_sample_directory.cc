// Writes a sample telephone directory: ATS_DOM.DBF (subscribers) and ATS_ORG.DBF
// (organisations), dBASE III tables in CP866, from a fixed seed so every run gives the same
// bytes. Among the records are the cases a look-up has to get right: a double surname that
// holds another after a hyphen, surnames that differ only in their end, deleted records.
//
//   make_sample_directory DIR [SUBSCRIBERS [ORGANISATIONS [DOUBLE]]]
//
// DOUBLE, a percentage, makes a directory of another shape: that share of the surnames double,
// so that a hyphen stands inside them and never first. Without it one in 200 is double.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/dbf_format.h"

namespace {

// UTF-8 Cyrillic (as written in this source) to CP866.
std::string Cp866(std::string_view utf8) {
  // Input is read as one-byte ASCII or two-byte UTF-8 sequences, which covers the Cyrillic block.
  // Each character becomes exactly one byte, so lengths taken after the conversion count
  // characters.
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto b = static_cast<unsigned char>(utf8[i]);
    // ASCII is the same in both encodings. A lead byte that ends the text has no second byte to
    // read, so it is copied as it is.
    if (b < 0x80 || i + 1 >= utf8.size()) {
      out += static_cast<char>(b);
      continue;
    }
    // Five bits of the lead byte and six of the next make the code point, and ++i consumes the
    // second byte. "И" is D0 98: (0x10 << 6) | 0x18 = 0x418, which the first range below turns
    // into 0x88.
    unsigned code = ((b & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F);
    // Stays for a code point that none of the ranges below covers.
    unsigned char c = '?';
    // CP866 keeps the capitals in one run but splits the small letters: "а" to "п" start at 0xA0,
    // "р" to "я" at 0xE0. Ё and ё lie outside the alphabetic runs in both encodings and need their
    // own cases.
    if (code >= 0x410 && code <= 0x42F)
      c = static_cast<unsigned char>(0x80 + code - 0x410);
    else if (code >= 0x430 && code <= 0x43F)
      c = static_cast<unsigned char>(0xA0 + code - 0x430);
    else if (code >= 0x440 && code <= 0x44F)
      c = static_cast<unsigned char>(0xE0 + code - 0x440);
    else if (code == 0x401)
      c = 0xF0;
    else if (code == 0x451)
      c = 0xF1;
    out += static_cast<char>(c);
  }
  return out;
}

struct TFieldSpec {
  const char* Name;
  // In bytes. It goes into a single byte of the field descriptor and also sets the space the field
  // takes in a record.
  uint8_t Width;
};

// Writes one table from front to back. The constructor puts out a provisional header and the field
// descriptors, Add appends records, and Finish completes the file. Finish must be called once,
// after the last Add: no destructor does it, and without it the header still says 0 records and
// the end mark is absent.
class TTableWriter {
 public:
  TTableWriter(const std::string& path, std::vector<TFieldSpec> fields)
      : out_(path, std::ios::binary), fields_(std::move(fields)) {
    // The deletion mark comes before the fields and counts in the record length. The sum has to be
    // ready before WriteHeader, which stores it.
    recordLength_ = telq::RecordMarkSize;
    for (const auto& f : fields_) recordLength_ += f.Width;
    // The count is not known yet. This header holds the place, and Finish writes the real one over
    // it.
    WriteHeader(0);
    for (const auto& f : fields_) {
      // Zeroed, so the name is padded with zeros and the bytes not set below are 0. snprintf keeps
      // room for the terminator, so a name has at most DescriptorNameSize - 1 characters.
      char d[telq::DescriptorSize] = {};
      std::snprintf(d, telq::DescriptorNameSize, "%s", f.Name);
      d[telq::DescriptorTypeAt] = telq::TypeCharacter;
      d[telq::DescriptorLengthAt] = static_cast<char>(f.Width);
      out_.write(d, telq::DescriptorSize);
    }
    out_.put(static_cast<char>(telq::DescriptorEndMark));
  }

  // Values go to fields by position and must already be in CP866. A missing value leaves its field
  // blank, and values beyond the last field are ignored.
  void Add(const std::vector<std::string>& values, bool deleted = false) {
    // Starting from blanks pads each shorter value on the right.
    std::string record(recordLength_, telq::FieldBlank);
    record[0] = static_cast<char>(deleted ? telq::RecordDeleted : telq::RecordLive);
    std::size_t at = telq::RecordMarkSize;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      std::string v = i < values.size() ? values[i] : "";
      // The cut is in bytes, which are characters in CP866. "ВИНОГРАДОВ-КОЛЕСНИКОВ" has 21, so a
      // FAM field of 20 loses the last "В".
      if (v.size() > fields_[i].Width) v.resize(fields_[i].Width);
      // Replaces as many bytes as it inserts, so the record keeps its length and later fields keep
      // their offsets.
      record.replace(at, v.size(), v);
      at += fields_[i].Width;
    }
    out_.write(record.data(), static_cast<std::streamsize>(record.size()));
    ++count_;
  }

  void Finish() {
    // Must be written before the seek, while the position is still just after the last record.
    out_.put(static_cast<char>(telq::DbfEndMark));
    out_.seekp(0);
    WriteHeader(count_);
    out_.close();
  }

 private:
  // Writes at the current position, so the stream has to stand at the start of the file: the
  // constructor calls it first, and Finish seeks to 0. The size is the same both times, so the
  // second header leaves the descriptors untouched.
  void WriteHeader(uint32_t count) {
    unsigned char h[telq::DbfHeaderSize] = {};
    h[telq::HeaderVersionAt] = telq::VersionDbase3;
    // Last updated on 2024-06-01 (the year counted from 1900): the sample never changes.
    h[telq::HeaderYearAt] = 124;
    h[telq::HeaderMonthAt] = 6;
    h[telq::HeaderDayAt] = 1;
    telq::StoreLe32(&h[telq::HeaderRecordCountAt], count);
    // This is the offset of the first record, so it has to match what the constructor writes:
    // header, one descriptor for each field, and the end mark.
    telq::StoreLe16(
        &h[telq::HeaderLengthAt],
        static_cast<uint16_t>(telq::DbfHeaderSize + telq::DescriptorSize * fields_.size() +
                              telq::DescriptorEndSize));
    telq::StoreLe16(&h[telq::HeaderRecordLengthAt], static_cast<uint16_t>(recordLength_));
    // So that other dBASE readers decode the tables as they are written.
    h[telq::HeaderLanguageAt] = telq::LanguageCp866;
    out_.write(reinterpret_cast<const char*>(h), telq::DbfHeaderSize);
  }

  std::ofstream out_;
  std::vector<TFieldSpec> fields_;
  uint32_t recordLength_ = 0;
  // Counts deleted records too, since they still take up a place in the table.
  uint32_t count_ = 0;
};

// A small deterministic generator, so the sample is the same on every machine.
class TRandom {
 public:
  explicit TRandom(uint64_t seed) : state_(seed) {}
  // Gives a number from 0 to bound - 1; bound must not be 0. Every call moves the state on, so
  // adding or removing a draw anywhere changes all the values that follow it.
  uint32_t Next(uint32_t bound) {
    // The unsigned product wraps modulo 2^64, which is intended. The low bits of such a generator
    // repeat after short periods, so the shift below drops them.
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>((state_ >> 33) % bound);
  }
  // The list must not be empty. The result refers to an element of the list itself.
  template <class T>
  const T& Pick(const std::vector<T>& v) {
    return v[Next(static_cast<uint32_t>(v.size()))];
  }

 private:
  uint64_t state_;
};

// Masculine forms; Feminine derives the others. The length and order of this and the following
// lists decide what a given draw picks, so an edit changes the sample's bytes.
const std::vector<std::string> MaleSurnames = {
    "ИВАНОВ",    "ПЕТРОВ",      "СИДОРОВ",   "КУЗНЕЦОВ",   "СМИРНОВ",    "ПОПОВ",    "ВАСИЛЬЕВ",
    "СОКОЛОВ",   "МИХАЙЛОВ",    "НОВИКОВ",   "ФЕДОРОВ",    "МОРОЗОВ",    "ВОЛКОВ",   "АЛЕКСЕЕВ",
    "ЛЕБЕДЕВ",   "СЕМЕНОВ",     "ЕГОРОВ",    "ПАВЛОВ",     "КОЗЛОВ",     "СТЕПАНОВ", "НИКОЛАЕВ",
    "ОРЛОВ",     "АНДРЕЕВ",     "МАКАРОВ",   "НИКИТИН",    "ЗАХАРОВ",    "ЗАЙЦЕВ",   "СОЛОВЬЕВ",
    "БОРИСОВ",   "ЯКОВЛЕВ",     "ГРИГОРЬЕВ", "РОМАНОВ",    "ВОРОБЬЕВ",   "СЕРГЕЕВ",  "КУЗЬМИН",
    "ФРОЛОВ",    "АЛЕКСАНДРОВ", "ДМИТРИЕВ",  "КОРОЛЕВ",    "ГУСЕВ",      "КИСЕЛЕВ",  "ИЛЬИН",
    "МАКСИМОВ",  "ПОЛЯКОВ",     "СОРОКИН",   "ВИНОГРАДОВ", "КОВАЛЕВ",    "БЕЛОВ",    "МЕДВЕДЕВ",
    "АНТОНОВ",   "ТАРАСОВ",     "ЖУКОВ",     "БАРАНОВ",    "ФИЛИППОВ",   "КОМАРОВ",  "ДАВЫДОВ",
    "БЕЛЯЕВ",    "ГЕРАСИМОВ",   "БОГДАНОВ",  "ОСИПОВ",     "СИДОРЕНКО",  "МАТВЕЕВ",  "ТИТОВ",
    "МАРКОВ",    "МИРОНОВ",     "КРЫЛОВ",    "КУЛИКОВ",    "КАРПОВ",     "ВЛАСОВ",   "МЕЛЬНИКОВ",
    "ДЕНИСОВ",   "ГАВРИЛОВ",    "ТИХОНОВ",   "КАЗАКОВ",    "АФАНАСЬЕВ",  "ДАНИЛОВ",  "САВЕЛЬЕВ",
    "ТИМОФЕЕВ",  "ФОМИН",       "ЧЕРНОВ",    "АБРАМОВ",    "МАРТЫНОВ",   "ЕФИМОВ",   "ФЕДОТОВ",
    "ЩЕРБАКОВ",  "НАЗАРОВ",     "КАЛИНИН",   "ИСАЕВ",      "ЧЕРНЫШЕВ",   "БЫКОВ",    "МАСЛОВ",
    "РОДИОНОВ",  "КОНОВАЛОВ",   "ЛАЗАРЕВ",   "ВОРОНИН",    "КЛИМОВ",     "ФИЛАТОВ",  "ПОНОМАРЕВ",
    "ГОЛУБЕВ",   "КУДРЯВЦЕВ",   "ПРОХОРОВ",  "НАУМОВ",     "ПОТАПОВ",    "ЖУРАВЛЕВ", "ОВЧИННИКОВ",
    "ТРОФИМОВ",  "ЛЕОНОВ",      "СОБОЛЕВ",   "ЕРМАКОВ",    "КОЛЕСНИКОВ", "ГОНЧАРОВ", "ЕМЕЛЬЯНОВ",
    "НИКИФОРОВ", "ГРАЧЕВ",      "КОТОВ",     "ГРИШИН"};
const std::vector<std::string> MaleNames = {
    "АЛЕКСАНДР", "АЛЕКСЕЙ",    "АНАТОЛИЙ", "АНДРЕЙ",  "БОРИС",   "ВАЛЕРИЙ", "ВАСИЛИЙ",
    "ВИКТОР",    "ВЛАДИМИР",   "ГЕННАДИЙ", "ДМИТРИЙ", "ЕВГЕНИЙ", "ИВАН",    "ИГОРЬ",
    "ИЛЬЯ",      "КОНСТАНТИН", "МИХАИЛ",   "НИКОЛАЙ", "ОЛЕГ",    "ПАВЕЛ",   "ПЕТР",
    "СЕРГЕЙ",    "ЮРИЙ",       "ЯКОВ",     "ФЕДОР",   "ГРИГОРИЙ"};
const std::vector<std::string> FemaleNames = {
    "АЛЛА",     "АННА",    "ВАЛЕНТИНА", "ВЕРА",  "ГАЛИНА",  "ЕКАТЕРИНА", "ЕЛЕНА", "ИРИНА",
    "ЛАРИСА",   "ЛЮДМИЛА", "МАРИНА",    "МАРИЯ", "НАДЕЖДА", "НАТАЛЬЯ",   "НИНА",  "ОЛЬГА",
    "СВЕТЛАНА", "ТАТЬЯНА", "ТАМАРА",    "ЮЛИЯ",  "ЛЮБОВЬ",  "ЗОЯ",       "ИННА"};
// Patronymics without their ending: WriteSubscribers adds "ИЧ" for a man and "НА" for a woman, so
// "ИВАНОВ" gives "ИВАНОВИЧ" or "ИВАНОВНА".
const std::vector<std::string> FatherNames = {
    "АЛЕКСАНДРОВ", "АЛЕКСЕЕВ",   "АНАТОЛЬЕВ", "АНДРЕЕВ",  "БОРИСОВ",  "ВАСИЛЬЕВ",
    "ВИКТОРОВ",    "ВЛАДИМИРОВ", "ГЕННАДЬЕВ", "ДМИТРИЕВ", "ЕВГЕНЬЕВ", "ИВАНОВ",
    "ИГОРЕВ",      "МИХАЙЛОВ",   "НИКОЛАЕВ",  "ОЛЕГОВ",   "ПАВЛОВ",   "ПЕТРОВ",
    "СЕРГЕЕВ",     "ЮРЬЕВ",      "ФЕДОРОВ",   "ГРИГОРЬЕВ"};
const std::vector<std::string> Streets = {
    "УЛ.ЛЕНИНА",     "УЛ.СОВЕТСКАЯ",     "УЛ.МИРА",        "УЛ.ГАГАРИНА",    "УЛ.ПУШКИНА",
    "УЛ.КИРОВА",     "ПР.ПОБЕДЫ",        "УЛ.МОЛОДЕЖНАЯ",  "УЛ.САДОВАЯ",     "УЛ.ЛЕСНАЯ",
    "УЛ.ШКОЛЬНАЯ",   "УЛ.ЗАВОДСКАЯ",     "УЛ.ЧЕХОВА",      "УЛ.ГОРЬКОГО",    "УЛ.НАБЕРЕЖНАЯ",
    "ПЕР.ПОЧТОВЫЙ",  "УЛ.КОМСОМОЛЬСКАЯ", "УЛ.ОКТЯБРЬСКАЯ", "Б-Р СТРОИТЕЛЕЙ", "УЛ.ЖЕЛЕЗНОДОРОЖНАЯ",
    "УЛ.ЛОМОНОСОВА", "ПР.ЮНОСТИ"};
// Each ends in "N" because a number is appended directly, as in "ШКОЛА N12".
const std::vector<std::string> OrganisationKinds = {
    "ШКОЛА N",           "ДЕТСКИЙ САД N", "ПОЛИКЛИНИКА N",    "АПТЕКА N", "МАГАЗИН \"ПРОДУКТЫ\" N",
    "ОТДЕЛЕНИЕ СВЯЗИ N", "БИБЛИОТЕКА N",  "ПАРИКМАХЕРСКАЯ N", "ЖЭК N",    "СБЕРКАССА N"};
// Used once each, in this order, before any generated name.
const std::vector<std::string> Organisations = {"УЗЕЛ СВЯЗИ",
                                                "ГОРОДСКАЯ БОЛЬНИЦА",
                                                "ВОКЗАЛ, СПРАВОЧНАЯ",
                                                "АВТОВОКЗАЛ",
                                                "ГОРИСПОЛКОМ",
                                                "МИЛИЦИЯ, ДЕЖУРНАЯ ЧАСТЬ",
                                                "ПОЖАРНАЯ ЧАСТЬ",
                                                "СКОРАЯ ПОМОЩЬ",
                                                "ТЕЛЕГРАФ",
                                                "МЕЖДУГОРОДНАЯ ТЕЛЕФОННАЯ СТАНЦИЯ",
                                                "ГОРГАЗ, АВАРИЙНАЯ СЛУЖБА",
                                                "ВОДОКАНАЛ",
                                                "ГОРЭЛЕКТРОСЕТЬ",
                                                "ДОМ КУЛЬТУРЫ",
                                                "КИНОТЕАТР \"РОДИНА\"",
                                                "ГОСТИНИЦА \"ЦЕНТРАЛЬНАЯ\"",
                                                "РЕСТОРАН \"ВОЛНА\"",
                                                "ХЛЕБОЗАВОД",
                                                "МОЛОКОЗАВОД",
                                                "МЕХАНИЧЕСКИЙ ЗАВОД, ПРИЕМНАЯ",
                                                "ЦЕНТРАЛЬНЫЙ РЫНОК",
                                                "УНИВЕРМАГ",
                                                "СТАНЦИЯ ТЕХОБСЛУЖИВАНИЯ",
                                                "БЮРО РЕМОНТА ТЕЛЕФОНОВ",
                                                "СПРАВОЧНАЯ СЛУЖБА СВЯЗИ"};

// Works on the UTF-8 text, before Cp866. "ИВАНОВ" becomes "ИВАНОВА"; a surname with another
// ending, such as "СИДОРЕНКО", is the same for both sexes.
std::string Feminine(const std::string& male) {
  if (male.size() >= 2 && (male.ends_with("ОВ") || male.ends_with("ЕВ") || male.ends_with("ИН")))
    return male + "А";
  return male;
}

std::string Number(uint32_t n) {
  return std::to_string(n);
}

// Gives "2-00-00" to "8-99-99": the first digit is 2 + (0 to 6). The seven characters fit the TEL
// field of 9.
std::string Telephone(TRandom& random) {
  char text[16];
  std::snprintf(text, sizeof text, "%u-%02u-%02u", 2 + random.Next(7), random.Next(100),
                random.Next(100));
  return text;
}

// The directory must exist already, as opening the file does not create it. A negative
// doublePercent selects the usual share of one in 200.
void WriteSubscribers(const std::string& dir, uint32_t count, int doublePercent) {
  TTableWriter table(
      dir + "/ATS_DOM.DBF",
      {{"FAM", 20}, {"IMA", 15}, {"OTH", 18}, {"TEL", 9}, {"ADR", 30}, {"DOM", 6}, {"KWT", 5}});
  TRandom random(20240601);
  // Draws the telephone, street, house and flat itself, so the fixed records below use up random
  // numbers too.
  auto add = [&](std::string fam, std::string ima, std::string oth, bool deleted = false) {
    table.Add({Cp866(fam), Cp866(ima), Cp866(oth), Telephone(random), Cp866(random.Pick(Streets)),
               Number(1 + random.Next(120)), Number(1 + random.Next(300))},
              deleted);
  };
  // The cases that matter, first, so that a short look-up shows them.
  add("ИВАНОВ", "ИВАН", "ИВАНОВИЧ");
  // This surname and the next one begin with "ИВАНОВ" and go on differently, so a look-up by the
  // beginning meets them and an exact one does not.
  add("ИВАНОВА", "ИРИНА", "ИГОРЕВНА");
  add("ИВАНОВСКИЙ", "ИГОРЬ", "ПЕТРОВИЧ");
  add("ПЕТРОВ-ИВАНОВ", "СЕРГЕЙ", "НИКОЛАЕВИЧ");
  // Same surname as the first record, but marked deleted.
  add("ИВАНОВ", "ПЕТР", "СЕМЕНОВИЧ", true);
  add("СИДОРОВА-ИВАНОВА", "АННА", "ПАВЛОВНА");
  // Starts at 6 because the six records above count towards the total.
  for (uint32_t i = 6; i < count; ++i) {
    bool female = random.Next(2) == 0;
    std::string fam = random.Pick(MaleSurnames);
    std::string ima, oth = random.Pick(FatherNames);
    if (female) {
      fam = Feminine(fam);
      ima = random.Pick(FemaleNames);
      oth += "НА";
    } else {
      ima = random.Pick(MaleNames);
      oth += "ИЧ";
    }
    // With a percentage of 0 no generated surname is double, and with 100 or more each one is.
    // Either branch makes one draw; a double surname then takes another for its second half.
    const bool twofold = doublePercent < 0
                             ? random.Next(200) == 0
                             : random.Next(100) < static_cast<uint32_t>(doublePercent);
    if (twofold) fam += "-" + random.Pick(MaleSurnames);
    // About one generated record in 100 is deleted. This draw happens before the ones inside add.
    add(fam, ima, oth, random.Next(100) == 0);
  }
  table.Finish();
}

void WriteOrganisations(const std::string& dir, uint32_t count) {
  TTableWriter table(dir + "/ATS_ORG.DBF", {{"NAZ", 40}, {"ADR", 30}, {"DOM", 6}, {"TEL", 9}});
  TRandom random(19970401);
  for (uint32_t i = 0; i < count; ++i) {
    // The listed names come first and need no draw; a count shorter than the list leaves its tail
    // out.
    std::string name = i < Organisations.size()
                           ? Organisations[i]
                           : random.Pick(OrganisationKinds) + Number(1 + random.Next(60));
    // The listed organisations are never deleted, and the short-circuit skips the draw for them.
    // About one in 50 of the generated ones is.
    table.Add(
        {Cp866(name), Cp866(random.Pick(Streets)), Number(1 + random.Next(120)), Telephone(random)},
        i >= Organisations.size() && random.Next(50) == 0);
  }
  table.Finish();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: make_sample_directory DIR [SUBSCRIBERS [ORGANISATIONS [DOUBLE]]]\n";
    return 2;
  }
  uint32_t subscribers =
      argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 5000;
  uint32_t organisations =
      argc > 3 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 400;
  // Text that is not a number is read as 0 and ends up here as 6, the number of fixed records.
  if (subscribers < 6) subscribers = 6;
  // Without the argument, -1 asks for the one-in-200 share. A given 0 is different: only the two
  // fixed double surnames remain.
  const int doublePercent = argc > 4 ? std::atoi(argv[4]) : -1;
  // Each writer seeds its own generator, so changing the number of subscribers does not alter the
  // organisations table.
  WriteSubscribers(argv[1], subscribers, doublePercent);
  WriteOrganisations(argv[1], organisations);
  return 0;
}
