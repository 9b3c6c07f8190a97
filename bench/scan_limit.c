/* The limit of a subscriber look-up: the same job as telq's, done as plainly as C allows. It
 * reads the table in blocks of 1 MiB, compares each record's surname with the text once (the
 * classic programs show deleted records too),
 * tests the other criteria as prefixes and writes the same lines the classic programs write,
 * converted to UTF-8 as they convert them in a UTF-8 locale. Arguments are UTF-8, upper-cased
 * already:
 *
 *   scan_limit [-f FORMAT] TABLE FIELD TEXT [FIELD TEXT]...   (field names as stored: FAM, ...)
 *
 * With -f table, tsv or json it writes what the telq command writes in that format for the
 * same criteria, with TABLE as the table's name: the records marked deleted left out.
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { Block = 1 << 20, MaxFields = 128, MaxCriteria = 8 };

/* The name copied in is 11 bytes; the twelfth stays zero because the array is static, so strcmp
   always finds an end. */
struct field {
  char name[12];
  unsigned offset, width;
};

static struct field fields[MaxFields];
static int field_count;

/* Exact, case-sensitive match. An unknown name ends the program with status 2, so callers use the
   index without checking it. */
static int field_index(const char *name) {
  for (int i = 0; i < field_count; ++i)
    if (strcmp(fields[i].name, name) == 0) return i;
  fprintf(stderr, "no field %s\n", name);
  exit(2);
}

/* UTF-8 Cyrillic to CP866 (the letters and Ё/ё; the rest passes as it is). */
static size_t to_cp866(const char *in, unsigned char *out) {
  size_t n = 0;
  for (const unsigned char *p = (const unsigned char *)in; *p;) {
    /* A last byte with nothing after it is copied as it is; taking it as a pair would step past
       the terminating zero. */
    if (*p < 0x80 || !p[1]) {
      out[n++] = *p++;
      continue;
    }
    /* Joins the low five bits of the lead byte with six of the next. Ф is D0 A4: 0x10 << 6 | 0x24
       = 0x424, which becomes 0x80 + 0x14 = 0x94. */
    unsigned c = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    p += 2;
    /* In CP866 the capitals and а to п are contiguous from 0x80 to 0xAF, but р to я start again at
       0xE0, hence two ranges. */
    if (c >= 0x410 && c <= 0x43F) out[n++] = (unsigned char)(0x80 + c - 0x410);
    else if (c >= 0x440 && c <= 0x44F) out[n++] = (unsigned char)(0xE0 + c - 0x440);
    else if (c == 0x401) out[n++] = 0xF0;
    else if (c == 0x451) out[n++] = 0xF1;
    else out[n++] = '?';
  }
  return n;
}

/* CP866 bytes 0x80 to 0xFF as UTF-8. */
static const unsigned short high[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A,
    0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425,
    0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430,
    0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x0440, 0x0441, 0x0442,
    0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D,
    0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0};

static unsigned char utf8[256][4];
static unsigned char utf8_length[256];

/* Must run before the first put: until then every length is zero and nothing would be output. For
   example, 0x94 maps to 0x0424 and is stored as D0 A4, while 0xFC maps to 0x2116 and needs three
   bytes, E2 84 96. */
static void make_utf8(void) {
  for (int b = 0; b < 256; ++b) {
    unsigned c = b < 0x80 ? (unsigned)b : high[b - 0x80];
    unsigned char *u = utf8[b];
    if (c < 0x80) {
      u[0] = (unsigned char)c;
      utf8_length[b] = 1;
    } else if (c < 0x800) {
      u[0] = (unsigned char)(0xC0 | (c >> 6));
      u[1] = (unsigned char)(0x80 | (c & 0x3F));
      utf8_length[b] = 2;
    } else {
      u[0] = (unsigned char)(0xE0 | (c >> 12));
      u[1] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
      u[2] = (unsigned char)(0x80 | (c & 0x3F));
      utf8_length[b] = 3;
    }
  }
}

static unsigned char out[1 << 16];
static size_t out_used;

static void put(const unsigned char *p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    /* Four bytes must be free because the copy below always moves a whole table entry. The
       position advances only by the real length, so the next character overwrites the surplus. */
    if (out_used + 4 > sizeof out) {
      if (write(1, out, out_used) < 0) exit(1);
      out_used = 0;
    }
    memcpy(out + out_used, utf8[p[i]], 4);
    out_used += utf8_length[p[i]];
  }
}

/* A field's stored text: its bytes up to the first NUL. */
static size_t stored(const unsigned char *record, int f) {
  const unsigned char *v = record + fields[f].offset;
  /* A field filled to its width has no NUL, and then the whole width counts. Trailing blanks are
     kept. */
  const unsigned char *nul = memchr(v, 0, fields[f].width);
  return nul ? (size_t)(nul - v) : fields[f].width;
}

static void put_text(const char *text) { put((const unsigned char *)text, strlen(text)); }

/* The stored text without its trailing blanks. */
static size_t trimmed(const unsigned char *record, int f) {
  size_t n = stored(record, f);
  while (n > 0 && record[fields[f].offset + n - 1] == ' ') --n;
  return n;
}

/* Bytes with those that TSV or JSON must escape escaped. */
static void put_escaped(const unsigned char *p, size_t n, int json) {
  size_t from = 0;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = p[i];
    const char *escape = NULL;
    char hex[8];
    if (c == '\\') escape = "\\\\";
    else if (c == '\t') escape = "\\t";
    else if (c == '\n') escape = "\\n";
    else if (c == '\r') escape = "\\r";
    else if (json && c == '"') escape = "\\\"";
    else if (json && c < 0x20) {
      snprintf(hex, sizeof hex, "\\u%04x", c);
      escape = hex;
    }
    if (!escape) continue;
    put(p + from, i - from);
    put_text(escape);
    from = i + 1;
  }
  put(p + from, n - from);
}

enum format { Classic, Table, Tsv, Json };

/* telq's line of a record in format: the seven fields, their names in names. */
static void put_telq(const unsigned char *record, const int *line, const char *const *names,
                     enum format format, long long number, long long count) {
  if (format == Table) {
    /* Columns as wide as their fields, two blanks apart, and nothing after the last value. */
    int last = -1;
    for (int i = 0; i < 7; ++i)
      if (trimmed(record, line[i]) > 0) last = i;
    for (int i = 0; i <= last; ++i) {
      const size_t n = trimmed(record, line[i]);
      put(record + fields[line[i]].offset, n);
      if (i < last) {
        size_t width = fields[line[i]].width;
        if (width < strlen(names[i])) width = strlen(names[i]);
        for (size_t pad = n; pad < width + 2; ++pad) put((const unsigned char *)" ", 1);
      }
    }
    put_text("\n");
  } else if (format == Tsv) {
    for (int i = 0; i < 7; ++i) {
      if (i > 0) put_text("\t");
      put_escaped(record + fields[line[i]].offset, trimmed(record, line[i]), 0);
    }
    put_text("\n");
  } else {
    char tail[40];
    put_text(count == 0 ? "\n{" : ",\n{");
    for (int i = 0; i < 7; ++i) {
      put_text(i == 0 ? "\"" : ",\"");
      put_text(names[i]);
      put_text("\":\"");
      put_escaped(record + fields[line[i]].offset, trimmed(record, line[i]), 1);
      put_text("\"");
    }
    snprintf(tail, sizeof tail, ",\"_record\":%lld}", number);
    put_text(tail);
  }
}

static void put_line(const unsigned char *record, const int *line, const char *const *after,
                     int parts) {
  for (int i = 0; i < parts; ++i) {
    put(record + fields[line[i]].offset, stored(record, line[i]));
    put((const unsigned char *)after[i], strlen(after[i]));
  }
}

int main(int argc, char **argv) {
  enum format format = Classic;
  if (argc > 2 && strcmp(argv[1], "-f") == 0) {
    if (strcmp(argv[2], "table") == 0) format = Table;
    else if (strcmp(argv[2], "tsv") == 0) format = Tsv;
    else if (strcmp(argv[2], "json") == 0) format = Json;
    else return 2;
    argv += 2;
    argc -= 2;
  }
  if (argc < 4 || argc % 2) {
    fprintf(stderr, "usage: scan_limit [-f FORMAT] TABLE FIELD TEXT [FIELD TEXT]...\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  unsigned char header[32];
  if (fd < 0 || pread(fd, header, 32, 0) != 32) return 2;
  unsigned header_length = header[8] | (header[9] << 8);
  unsigned length = header[10] | (header[11] << 8);
  unsigned offset = 1;
  for (unsigned at = 32; at + 32 <= header_length && field_count < MaxFields; at += 32) {
    unsigned char d[32];
    if (pread(fd, d, 32, at) != 32 || d[0] == 0x0D) break;
    memcpy(fields[field_count].name, d, 11);
    fields[field_count].offset = offset;
    fields[field_count].width = d[16];
    offset += d[16];
    ++field_count;
  }
  make_utf8();

  int criteria = (argc - 2) / 2;
  if (criteria > MaxCriteria) return 2;
  int field_of[MaxCriteria];
  unsigned char text[MaxCriteria][256];
  size_t text_length[MaxCriteria];
  for (int i = 0; i < criteria; ++i) {
    field_of[i] = field_index(argv[2 + 2 * i]);
    text_length[i] = to_cp866(argv[3 + 2 * i], text[i]);
  }
  static const char *const names[] = {"FAM", "IMA", "OTH", "TEL", "ADR", "DOM", "KWT"};
  static const char *const after[] = {" ", ". ", ". ", " ", " ", " ", "\r\n"};
  int line[7];
  for (int i = 0; i < 7; ++i) line[i] = field_index(names[i]);

  struct stat info;
  if (fstat(fd, &info) != 0) return 2;
  const long long records = ((long long)info.st_size - header_length) / length;
  const unsigned per_block = Block / length;
  unsigned char *block = malloc((size_t)per_block * length);
  const unsigned head = fields[field_of[0]].offset;
  const unsigned head_width = fields[field_of[0]].width;
  long long listed = 0;
  if (format == Tsv) put_text("FAM\tIMA\tOTH\tTEL\tADR\tDOM\tKWT\n");
  if (format == Json) {
    put_text("{\"table\":\"");
    put_escaped((const unsigned char *)argv[1], strlen(argv[1]), 1);
    put_text("\",\"fields\":[\"FAM\",\"IMA\",\"OTH\",\"TEL\",\"ADR\",\"DOM\",\"KWT\"],"
             "\"records\":[");
  }
  for (long long first = 0; first < records; first += per_block) {
    long long count = records - first < per_block ? records - first : per_block;
    size_t bytes = (size_t)count * length;
    if (pread(fd, block, bytes, header_length + first * (long long)length) != (ssize_t)bytes)
      return 2;
    for (const unsigned char *r = block; r < block + bytes; r += length) {
      if (text_length[0] > head_width || memcmp(r + head, text[0], text_length[0]) != 0) continue;
      int accepted = 1;
      for (int i = 1; i < criteria && accepted; ++i)
        accepted = text_length[i] != 0 && text_length[i] <= stored(r, field_of[i]) &&
                   memcmp(r + fields[field_of[i]].offset, text[i], text_length[i]) == 0;
      if (!accepted) continue;
      if (format == Classic) {
        put_line(r, line, after, 7);
      } else if (r[0] != '*') {
        put_telq(r, line, names, format, first + (r - block) / length + 1, listed);
        ++listed;
      }
    }
  }
  if (format == Json) {
    char end[64];
    snprintf(end, sizeof end, "%s],\"count\":%lld,\"truncated\":false}\n", listed ? "\n" : "",
             listed);
    put_text(end);
  }
  if (out_used && write(1, out, out_used) < 0) return 1;
  return 0;
}
