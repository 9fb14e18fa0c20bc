/*
 * Checks NMEA sentences in two ways: the verdict on the raw text, and the summary and fields that
 * describe builds from it. Complete sentences run through a table that gives the expected words,
 * and damaged ones through a table of verdicts and problems. Field offsets are tested against the
 * sentence itself, since they must point at the characters a value was read from.
 */
#include "decode/decoder_registry.h"
#include "decode_test_util.h"
#include "decode_verdicts.h"

#include <gtest/gtest.h>

namespace vexlor {
namespace {

using namespace vexlor::test;

// Sentences as published with their checksums (receiver manuals and the usual references).
struct Known {
    const char *sentence;
    const char *summary;
    // An empty meaning is an expectation too: the field must exist and carry a value without
    // further explanation.
    std::vector<std::pair<const char *, const char *>> fields; // name, meaning (some of them)
};

// The degree sign is the UTF-8 pair C2 B0. The literals are broken right after it because a hex
// escape swallows all hex digits that follow, so the digits of the minutes would become part of
// it. In the positions, 4807.038 splits into 48 degrees and 07.038 minutes, 01131.000 into 011 and
// 31.000. The last two sentences have no CR LF and must still be Ok.
const Known knownSentences[] = {
    {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n",
     "GPS GGA: 12:35:19, 48\xC2\xB0"
     "07.038' N 011\xC2\xB0"
     "31.000' E, GPS fix, 08 satellites, "
     "altitude 545.4 M",
     {{"UTC time", "12:35:19"},
      {"Latitude", "48\xC2\xB0"
                   "07.038' N"},
      {"Fix quality", "GPS fix"},
      {"Satellites used", ""},
      {"Checksum", "ok"}}},
    {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n",
     "GPS RMC: 12:35:19 1994-03-23, valid, 48\xC2\xB0"
     "07.038' N 011\xC2\xB0"
     "31.000' E, "
     "022.4 kn, course 084.4",
     {{"Status", "valid"}, {"Date", "1994-03-23"}, {"Magnetic variation", ""}}},
    {"$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r\n",
     "GPS GSA: 3D, 5 satellites, PDOP 2.5",
     {{"Selection mode", "automatic"}, {"Fix type", "3D"}, {"VDOP", ""}}},
    {"$GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45*75\r\n",
     "GPS GSV: 08 satellites in view (sentence 1 of 2)",
     {{"Satellite 1", ""}, {"SNR 4", ""}}},
    {"$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48\r\n",
     "GPS VTG: course 054.7 true, 005.5 kn, 010.2 km/h",
     {{"Speed (km/h)", ""}}},
    {"$GPGLL,4916.45,N,12311.12,W,225444,A,*1D\r\n",
     "GPS GLL: 49\xC2\xB0"
     "16.45' N 123\xC2\xB0"
     "11.12' W, 22:54:44, valid",
     {{"Longitude", "123\xC2\xB0"
                    "11.12' W"},
      {"Status", "valid"}}},
    {"$GNGGA,001043.00,4404.14036,N,12118.85961,W,1,12,0.98,1113.0,M,-21.3,M,,*47",
     "GNSS GGA: 00:10:43.00, 44\xC2\xB0"
     "04.14036' N 121\xC2\xB0"
     "18.85961' W, GPS fix, "
     "12 satellites, altitude 1113.0 M",
     {{"Geoid separation", ""}}},
    {"$PGRME,15.0,M,45.0,M,25.0,M*1C", "proprietary GRME: 15.0,M,45.0,M,25.0,M", {{"Field 1", ""}}},
};

TEST(Nmea, PublishedSentencesCheckAndReadAsExpected) {
    const auto decoder = makeDecoder("nmea");
    for (const Known &k : knownSentences) {
        const Bytes bytes = textBytes(k.sentence);
        const FrameBytes frame{bytes, false, 0};
        // Each sentence is checked as frame 0 by the same decoder, so its verdict must not depend
        // on the ones before it.
        const FrameCheck check = decoder->check(0, frame);
        EXPECT_EQ(check.verdict, Verdict::Ok) << k.sentence << check.problem;
        const FrameDescription d = describeAlone(*decoder, frame, check);
        EXPECT_EQ(d.summary, k.summary);
        for (const auto &[name, meaning] : k.fields) {
            const DecodedField *f = findField(d, name);
            // This has to stop the test, as the pointer is used on the next lines.
            ASSERT_NE(f, nullptr) << k.sentence << ": " << name;
            EXPECT_EQ(f->meaning, meaning) << k.sentence << ": " << name;
            // Every field's bytes are its value, in the sentence.
            if (std::string_view(name) != "Checksum") {
                // The checksum is exempt because its value is written with a prefix, 0x47, where
                // the sentence holds just 47.
                EXPECT_EQ(std::string(k.sentence).substr(f->offset, f->length), f->value) << name;
            }
        }
    }
}

TEST(Nmea, TalkerTypeAndChecksumAreFieldsOfTheirOwn) {
    const auto decoder = makeDecoder("nmea");
    const Bytes bytes = textBytes("$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48\r\n");
    // No check result is passed, so the fields have to come from the bytes alone.
    const FrameDescription d = describeAlone(*decoder, {bytes, false, 0});
    ASSERT_GE(d.fields.size(), 3u);
    const DecodedField &talker = d.fields[0];
    EXPECT_EQ(talker.name, "Talker");
    EXPECT_EQ(talker.value, "GP");
    EXPECT_EQ(talker.meaning, "GPS");
    // The '$' takes offset 0, so the talker GP covers 1 and 2 and the sentence type starts at 3.
    EXPECT_EQ(talker.offset, 1u);
    EXPECT_EQ(d.fields[1].name, "Sentence type");
    EXPECT_EQ(d.fields[1].value, "VTG");
    EXPECT_EQ(d.fields[1].offset, 3u);
    const DecodedField &checksum = d.fields.back();
    EXPECT_EQ(checksum.name, "Checksum");
    EXPECT_EQ(checksum.value, "0x48");
    // The '*' is character 38; offset and length cover the two digits after it and leave out the
    // CR LF.
    EXPECT_EQ(checksum.offset, 39u);
    EXPECT_EQ(checksum.length, 2u);
}

TEST(Nmea, DamagedSentencesGetTheirVerdicts) {
    // The first two rows break the match from either side, once in the checksum and once in the
    // data. A missing checksum is accepted, but once there is a '*', exactly two hex digits must
    // follow and end the sentence. The row with the NUL gives its length, 14, because a plain
    // literal would be cut at that byte.
    const VerdictCase cases[] = {
        {"$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*49\r\n", Verdict::BadChecksum,
         "checksum does not match"},
        {"$GPVTG,054.7,T,034.4,M,005.5,N,011.2,K*48\r\n", Verdict::BadChecksum,
         "checksum does not match"},
        {"$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K\r\n", Verdict::Ok, ""}, // no checksum sent
        {"$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*4\r\n", Verdict::Malformed,
         "checksum is not two hex digits at the end"},
        {"$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*4G", Verdict::Malformed,
         "checksum is not two hex digits at the end"},
        {"$GPVTG,054.7,T*48,M\r\n", Verdict::Malformed,
         "checksum is not two hex digits at the end"},
        {"GPVTG,054.7,T*48\r\n", Verdict::Malformed, "no '$' at the start"},
        {"$GPV\x01TG,054.7*48", Verdict::Malformed, "character outside printable ASCII"},
        {std::string("$GPVTG,0\0,T*48", 14), Verdict::Malformed,
         "character outside printable ASCII"},
        {"$,054.7*48", Verdict::Malformed, "no talker and sentence type"},
        {"$G-PVTG,1", Verdict::Malformed, "no talker and sentence type"},
        {"$", Verdict::Malformed, "no talker and sentence type"},
        {"\r\n", Verdict::Malformed, "no '$' at the start"},
        {"", Verdict::Malformed, "no '$' at the start"},
    };
    const auto decoder = makeDecoder("nmea");
    for (const VerdictCase &c : cases) {
        expectVerdict(*decoder, c, false);
    }
}

TEST(Nmea, ABadChecksumNamesTheOneExpected) {
    const auto decoder = makeDecoder("nmea");
    // The checksum sent is 00 while the data is that of the sentence ending in *48 above, so 0x48
    // is the value to be named.
    const Bytes bytes = textBytes("$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*00\r\n");
    // The description is kept in a variable because findField returns a pointer into it; its
    // overload for temporaries is deleted.
    const FrameDescription description = describeAlone(*decoder, {bytes, false, 0});
    const DecodedField *checksum = findField(description, "Checksum");
    ASSERT_NE(checksum, nullptr);
    EXPECT_EQ(checksum->meaning, "expected 0x48");
}

} // namespace
} // namespace vexlor
