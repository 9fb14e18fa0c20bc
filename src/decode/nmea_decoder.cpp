// NMEA 0183 sentences: '$' (or '!' for encapsulated data), the address (talker and sentence
// type), comma-separated fields, '*' and two hex digits of the XOR of everything between '$'
// and '*', then CR LF. A sentence without '*' has no checksum, which older talkers allow.
//
// Sentences are independent: the decoder keeps no state.

#include "decode/decoder.h"
#include "decode/decoder_registry.h"
#include "decode/field_text.h"

#include <array>
#include <string>

namespace vexlor {
namespace {

// The cap counts fields after the address; describe() stops splitting once its array is full, and
// later fields are not listed.
constexpr std::size_t maxFields = 100; // listed per sentence; more is not NMEA anyway

// What readSentence() found. When problem is not empty the scan stopped early and the checksum
// members may be unset or partial, so callers test problem first. The text is a view into the
// frame's bytes and must not outlive them.
struct Sentence {
    std::string_view text;      // without the line end
    // Zero can stand for "none" because index 0 holds the start character.
    std::size_t checksumAt = 0; // index of '*', 0 when there is none
    std::string_view problem;
    // Stays true when there is no '*', which is how check() accepts a sentence without a checksum.
    bool checksumOk = true;
    unsigned sent = 0, computed = 0;
};

bool isAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Validates the sentence and computes its checksum in one pass; both check() and describe() call
// it, so they agree on what is malformed. The steps go from start character to characters, address
// and checksum, and the first failure is the one reported.
Sentence readSentence(std::span<const std::uint8_t> b) {
    Sentence s;
    std::size_t n = b.size();
    // Takes off any run of CR and LF, including none, so the positions tested below count from the
    // last real character.
    while (n > 0 && (b[n - 1] == '\n' || b[n - 1] == '\r'))
        --n;
    s.text = std::string_view(reinterpret_cast<const char *>(b.data()), n);
    if (n == 0 || (s.text[0] != '$' && s.text[0] != '!')) {
        s.problem = "no '$' at the start";
        return s;
    }
    unsigned x = 0;
    // Starts at 1 because the start character is not part of the XOR.
    for (std::size_t i = 1; i < n; ++i) {
        const char c = s.text[i];
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) {
            s.problem = "character outside printable ASCII";
            return s;
        }
        // Only the first '*' counts. It is recorded before the XOR step below, so neither it nor
        // the digits after it enter the sum.
        if (c == '*' && s.checksumAt == 0)
            s.checksumAt = i;
        if (s.checksumAt == 0)
            x ^= static_cast<unsigned char>(c);
    }
    std::size_t addressEnd = 1;
    while (addressEnd < n && isAlnum(s.text[addressEnd]))
        ++addressEnd;
    // An address that runs to the end of the text is treated as if a comma followed, so a sentence
    // with no fields passes.
    const char afterAddress = addressEnd < n ? s.text[addressEnd] : ',';
    // The address needs at least two characters. describe() depends on this when it reads
    // address[0] and cuts off a two-letter talker.
    if (addressEnd - 1 < 2 || (afterAddress != ',' && afterAddress != '*')) {
        s.problem = "no talker and sentence type";
        return s;
    }
    if (s.checksumAt != 0) {
        // The '*' must be third from the end: in "$GPGLL*5A" it is at index 6 and the length is 9.
        // This also guarantees that the last two characters lie after it.
        if (s.checksumAt + 3 != n || hexDigitValue(static_cast<unsigned char>(s.text[n - 2])) < 0 ||
            hexDigitValue(static_cast<unsigned char>(s.text[n - 1])) < 0) {
            s.problem = "checksum is not two hex digits at the end";
            return s;
        }
        // The first digit is the high one: "5A" gives 5 * 16 + 10 = 90. Both digits were accepted
        // above, so neither value is negative.
        s.sent =
            static_cast<unsigned>(hexDigitValue(static_cast<unsigned char>(s.text[n - 2])) * 16 +
                                  hexDigitValue(static_cast<unsigned char>(s.text[n - 1])));
        s.computed = x;
        s.checksumOk = s.sent == s.computed;
    }
    return s;
}

// Returns an empty view for an unlisted talker; the summary then shows the talker's letters
// instead.
std::string_view talkerName(std::string_view talker) {
    struct Name {
        std::string_view id, name;
    };
    static constexpr Name names[] = {
        {"GP", "GPS"},
        {"GL", "GLONASS"},
        {"GA", "Galileo"},
        {"GB", "BeiDou"},
        {"BD", "BeiDou"},
        {"GN", "GNSS"},
        {"GQ", "QZSS"},
        {"GI", "NavIC"},
        {"II", "Integrated instrumentation"},
        {"IN", "Integrated navigation"},
        {"HC", "Magnetic compass"},
        {"HE", "Gyro compass"},
        {"AI", "AIS"},
        {"SD", "Depth sounder"},
        {"WI", "Weather instrument"},
        {"EC", "ECDIS"},
        {"VW", "Speed log"},
        {"YX", "Transducer"},
    };
    for (const Name &n : names)
        if (n.id == talker)
            return n.name;
    return {};
}

// The names in fields are matched to the sentence's fields by position, the first one after the
// address being index 0.
struct SentenceType {
    std::string_view type, title;
    std::span<const std::string_view> fields;
};

constexpr std::string_view ggaFields[] = {"UTC time",
                                          "Latitude",
                                          "N/S",
                                          "Longitude",
                                          "E/W",
                                          "Fix quality",
                                          "Satellites used",
                                          "HDOP",
                                          "Altitude",
                                          "Altitude unit",
                                          "Geoid separation",
                                          "Separation unit",
                                          "Age of differential data",
                                          "Differential station"};
constexpr std::string_view rmcFields[] = {"UTC time",
                                          "Status",
                                          "Latitude",
                                          "N/S",
                                          "Longitude",
                                          "E/W",
                                          "Speed (knots)",
                                          "Course (degrees true)",
                                          "Date",
                                          "Magnetic variation",
                                          "Variation E/W",
                                          "Mode",
                                          "Navigational status"};
// The twelve satellite slots are indexes 2 to 13 and PDOP is 14; the GSA summary in describe()
// uses the same numbers.
constexpr std::string_view gsaFields[] = {
    "Selection mode", "Fix type",  "Satellite", "Satellite", "Satellite", "Satellite",
    "Satellite",      "Satellite", "Satellite", "Satellite", "Satellite", "Satellite",
    "Satellite",      "Satellite", "PDOP",      "HDOP",      "VDOP",      "System ID"};
// Only the fixed leading fields. What follows repeats in groups of four, which describe() names
// from gsvSatellite.
constexpr std::string_view gsvFields[] = {"Sentences", "Sentence number", "Satellites in view"};
constexpr std::string_view vtgFields[] = {"Course (true)", "T", "Course (magnetic)", "M",
                                          "Speed (knots)", "N", "Speed (km/h)",      "K",
                                          "Mode"};
constexpr std::string_view gllFields[] = {"Latitude", "N/S",    "Longitude", "E/W",
                                          "UTC time", "Status", "Mode"};
constexpr std::string_view gsvSatellite[] = {"Satellite", "Elevation", "Azimuth", "SNR"};

// describe() chooses how to explain a value by comparing these field names as text, so renaming
// one in a table also means changing the comparison there.
constexpr SentenceType knownTypes[] = {
    {"GGA", "fix data", ggaFields},
    {"RMC", "recommended minimum", rmcFields},
    {"GSA", "DOP and active satellites", gsaFields},
    {"GSV", "satellites in view", gsvFields},
    {"VTG", "course and speed", vtgFields},
    {"GLL", "position", gllFields},
};

const SentenceType *findType(std::string_view type) {
    for (const SentenceType &t : knownTypes)
        if (t.type == type)
            return &t;
    return nullptr;
}

// "123519" or "123519.00" as "12:35:19" (with the fraction kept).
std::string timeText(std::string_view v) {
    // Too short for hours, minutes and seconds, as an empty field is; the empty result leaves the
    // meaning blank.
    if (v.size() < 6)
        return {};
    std::string t;
    t += v.substr(0, 2);
    t += ':';
    t += v.substr(2, 2);
    t += ':';
    t += v.substr(4);
    return t;
}

// "4807.038" (degrees and minutes) with "N" as "48°07.038' N"; degDigits is 2 for latitude, 3
// for longitude.
std::string angleText(std::string_view v, std::string_view hemisphere, std::size_t degDigits) {
    // Requires the degrees and two digits of minutes. With degDigits 3, "01131.000" and "E" become
    // 011°31.000' E. An empty result is what makes the summary say "no position".
    if (v.size() < degDigits + 2)
        return {};
    std::string t(v.substr(0, degDigits));
    t += "\xC2\xB0"; // the degree sign, UTF-8
    t += v.substr(degDigits);
    t += '\'';
    if (!hemisphere.empty()) {
        t += ' ';
        t += hemisphere;
    }
    return t;
}

// The input is day, month, year and the result is year first: "230394" becomes "1994-03-23".
std::string dateText(std::string_view v) {
    if (v.size() != 6)
        return {};
    const int yy = (v[4] - '0') * 10 + (v[5] - '0');
    // Two-digit years below 80 belong to the 2000s, the others to the 1900s: 79 gives 2079 and 80
    // gives 1980.
    std::string t = yy < 80 ? "20" : "19";
    t += v.substr(4, 2);
    t += '-';
    t += v.substr(2, 2);
    t += '-';
    t += v.substr(0, 2);
    return t;
}

std::string_view fixQuality(std::string_view v) {
    static constexpr std::string_view names[] = {
        "no fix",    "GPS fix",   "differential GPS fix", "PPS fix",   "RTK fixed",
        "RTK float", "estimated", "manual input",         "simulation"};
    // The range test is what keeps the array index valid: nine names for '0' to '8'. Anything else
    // returns empty, and the GGA summary falls back to the raw value.
    if (v.size() == 1 && v[0] >= '0' && v[0] <= '8')
        return names[v[0] - '0'];
    return {};
}

std::string_view modeName(std::string_view v) {
    if (v.size() != 1)
        return {};
    switch (v[0]) {
    case 'A':
        return "autonomous";
    case 'D':
        return "differential";
    case 'E':
        return "estimated";
    case 'F':
        return "float RTK";
    case 'M':
        return "manual";
    case 'N':
        return "not valid";
    case 'P':
        return "precise";
    case 'R':
        return "RTK";
    case 'S':
        return "simulator";
    default:
        return {};
    }
}

// One piece between commas. The offset counts from the start character and is also the byte
// position in the frame, since the text begins at the frame's first byte.
struct Field {
    std::string_view text;
    std::size_t offset = 0;
};

class NmeaDecoder final : public Decoder {
public:
    std::string_view name() const override { return "nmea"; }

    FrameCheck check(std::int64_t, const FrameBytes &frame) override {
        const Sentence s = readSentence(frame.bytes);
        FrameCheck result;
        if (!s.problem.empty()) {
            result.verdict = Verdict::Malformed;
            result.problem = s.problem;
        } else if (!s.checksumOk) {
            result.verdict = Verdict::BadChecksum;
            result.problem = "checksum does not match";
        }
        return result;
    }

    void describe(const FrameBytes &frame, const FrameCheck &, const FrameBytes *,
                  FrameDescription &out) const override;
};

// Parses the frame again instead of relying on an earlier check(). It splits the body at commas,
// lists talker, type, each field and the checksum, then builds the summary from the same split
// fields.
void NmeaDecoder::describe(const FrameBytes &frame, const FrameCheck &, const FrameBytes *,
                           FrameDescription &out) const {
    out = {};
    const Sentence s = readSentence(frame.bytes);
    if (!s.problem.empty()) {
        out.summary = std::string(s.problem) + ": " + printableText(frame.bytes, 40);
        return;
    }
    // The fields: the address first, then one per comma, up to '*'.
    const std::string_view body =
        s.text.substr(0, s.checksumAt != 0 ? s.checksumAt : s.text.size());
    // One slot more than maxFields, because entry 0 holds the address.
    std::array<Field, maxFields + 1> fields{};
    std::size_t count = 0;
    std::size_t begin = 1;
    // Runs one step past the last character so that the end closes the final field like a comma
    // would. Empty fields are kept, which preserves positions: "$GPGLL,,A" gives "GPGLL" at 1, an
    // empty field at 7 and "A" at 8.
    for (std::size_t i = 1; i <= body.size() && count < fields.size(); ++i) {
        if (i == body.size() || body[i] == ',') {
            fields[count++] = {body.substr(begin, i - begin), begin};
            begin = i + 1;
        }
    }
    const std::string_view address = fields[0].text;
    // A leading 'P' is a talker of one letter, so "PGRME" splits into "P" and "GRME", while
    // "GPGGA" splits into "GP" and "GGA".
    const bool proprietary = address[0] == 'P';
    const std::string_view talker = proprietary ? address.substr(0, 1) : address.substr(0, 2);
    const std::string_view type = address.substr(talker.size());
    const std::string_view talkerWords = proprietary ? "proprietary" : talkerName(talker);
    out.fields.push_back(
        {"Talker", 1, talker.size(), std::string(talker), std::string(talkerWords)});
    const SentenceType *known = proprietary ? nullptr : findType(type);
    out.fields.push_back({"Sentence type", 1 + talker.size(), type.size(), std::string(type),
                          known != nullptr ? std::string(known->title) : std::string()});

    // Numbers the fields from 0 after the address, matching the name tables. A position past the
    // end gives an empty view, so the code below can ask for fields a short sentence lacks.
    const auto value = [&](std::size_t k) -> std::string_view {
        return k + 1 < count ? fields[k + 1].text : std::string_view{};
    };
    for (std::size_t k = 0; k + 1 < count; ++k) {
        std::string fieldName;
        if (known != nullptr && k < known->fields.size()) {
            fieldName = known->fields[k];
        } else if (known != nullptr && known->type == "GSV") {
            // The three fixed fields were named by the branch above, so k is at least 3 and the
            // subtraction cannot wrap. For k = 8 this gives 1 and group 2, hence "Elevation 2".
            const std::size_t inGroup = (k - 3) % 4;
            // A single field left over after whole groups of four is the signal ID. With four
            // satellites and the ID there are 20 fields after the address: (20 - 3) % 4 is 1, and
            // the last one has k = 19.
            const bool signalId = (count - 1 - 3) % 4 == 1 && k + 2 == count;
            fieldName = signalId ? "Signal ID"
                                 : std::string(gsvSatellite[inGroup]) + ' ' +
                                       std::to_string((k - 3) / 4 + 1);
        } else {
            fieldName = "Field " + std::to_string(k + 1);
        }
        // Worked out before the push below, which moves fieldName away. For an angle the next
        // field supplies the hemisphere.
        std::string meaning;
        if (fieldName == "UTC time")
            meaning = timeText(value(k));
        else if (fieldName == "Latitude")
            meaning = angleText(value(k), value(k + 1), 2);
        else if (fieldName == "Longitude")
            meaning = angleText(value(k), value(k + 1), 3);
        else if (fieldName == "Date")
            meaning = dateText(value(k));
        else if (fieldName == "Fix quality")
            meaning = fixQuality(value(k));
        else if (fieldName == "Mode")
            meaning = modeName(value(k));
        else if (fieldName == "Status")
            meaning = value(k) == "A" ? "valid" : value(k) == "V" ? "void" : "";
        else if (fieldName == "Fix type")
            meaning = value(k) == "1"   ? "no fix"
                      : value(k) == "2" ? "2D"
                      : value(k) == "3" ? "3D"
                                        : "";
        else if (fieldName == "Selection mode")
            meaning = value(k) == "A" ? "automatic" : value(k) == "M" ? "manual" : "";
        out.fields.push_back({std::move(fieldName), fields[k + 1].offset, fields[k + 1].text.size(),
                              std::string(value(k)), std::move(meaning)});
    }
    // The position skips the '*' and covers just the two digits.
    if (s.checksumAt != 0)
        out.fields.push_back({"Checksum", s.checksumAt + 1, 2, hexNumber(s.sent, 2),
                              s.checksumOk ? "ok" : "expected " + hexNumber(s.computed, 2)});

    // The summary: what the sentence is, then its main values.
    std::string &sum = out.summary;
    sum = talkerWords.empty() ? std::string(talker) : std::string(talkerWords);
    sum += ' ';
    sum += type;
    // Takes the index of the latitude and expects N/S, longitude and E/W right after it. If either
    // angle is too short, neither is shown.
    const auto position = [&](std::size_t lat) {
        const std::string la = angleText(value(lat), value(lat + 1), 2);
        const std::string lo = angleText(value(lat + 2), value(lat + 3), 3);
        return la.empty() || lo.empty() ? std::string("no position") : la + ' ' + lo;
    };
    // The proprietary test is needed here and in the branches below because "PGGA" also leaves
    // "GGA" as its type, without having that sentence's fields.
    if (type == "GGA" && !proprietary) {
        sum += ": " + timeText(value(0)) + ", " + position(1) + ", ";
        const std::string_view quality = fixQuality(value(5));
        sum += quality.empty() ? std::string("fix ") + std::string(value(5)) : std::string(quality);
        sum += ", " + std::string(value(6)) + " satellites, altitude " + std::string(value(8)) +
               ' ' + std::string(value(9));
    } else if (type == "RMC" && !proprietary) {
        sum += ": " + timeText(value(0)) + ' ' + dateText(value(8)) + ", " +
               (value(1) == "A" ? "valid" : "void") + ", " + position(2) + ", " +
               std::string(value(6)) + " kn, course " + std::string(value(7));
    } else if (type == "GLL" && !proprietary) {
        sum += ": " + position(0) + ", " + timeText(value(4)) + ", " +
               (value(5) == "A" ? "valid" : "void");
    } else if (type == "VTG" && !proprietary) {
        sum += ": course " + std::string(value(0)) + " true, " + std::string(value(4)) + " kn, " +
               std::string(value(6)) + " km/h";
    } else if (type == "GSA" && !proprietary) {
        std::size_t used = 0;
        // Counts the filled satellite slots; unused ones are sent empty but still take up their
        // positions.
        for (std::size_t k = 2; k < 14; ++k)
            used += value(k).empty() ? 0 : 1;
        const std::string_view fix = value(1) == "3" ? "3D" : value(1) == "2" ? "2D" : "no fix";
        sum += ": " + std::string(fix) + ", " + std::to_string(used) + " satellites, PDOP " +
               std::string(value(14));
    } else if (type == "GSV" && !proprietary) {
        sum += ": " + std::string(value(2)) + " satellites in view (sentence " +
               std::string(value(1)) + " of " + std::string(value(0)) + ")";
    } else if (count > 1) {
        // Sentences without a summary of their own show up to 60 characters of raw fields. After a
        // lone trailing comma the offset equals the body's length, which substr() accepts and
        // answers with an empty text.
        sum += ": ";
        sum += body.substr(fields[1].offset, 60);
        if (body.size() - fields[1].offset > 60)
            sum += "...";
    }
}

} // namespace

std::unique_ptr<Decoder> makeNmeaDecoder(const DecoderOptions &) {
    return std::make_unique<NmeaDecoder>();
}

} // namespace vexlor
