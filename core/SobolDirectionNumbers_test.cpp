/*
 * Checks loading, the shared table and the contents of the real data file. The fixture tests write
 * synthetic files in which each word gives its own position, so a wrong offset, length or byte
 * order shows up in the values. The last test uses no fixture: it reads the generated file from
 * the working directory and walks its records one by one.
 */
#include "core/SobolDirectionNumbers.h"

#include "core/Exception.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace
{

// Each test gets its own temporary directory with an empty data folder. Teardown also drops the
// global table, so no test starts with a table left by another.
class SobolDirectionNumbersTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// mkdtemp replaces the X characters in place, so the template has to be a writable array.
		char templ[] = "/tmp/veltra_sobol_XXXXXX";
		ASSERT_NE(mkdtemp(templ), nullptr);
		dir = templ;
		std::filesystem::create_directory(dir + "/data");
	}
	void TearDown() override
	{
		SobolDirectionNumbers::freeGlobal();
		// With an error code, remove_all reports a failed removal there instead of throwing out of
		// the teardown.
		std::error_code ec;
		std::filesystem::remove_all(dir, ec);
	}

	// A file whose word i is i + 1, of the given length in bytes.
	void writeFile(size_t num_bytes)
	{
		std::ofstream f(dir + "/data/dirdata.bin", std::ios::binary);
		for(size_t i = 0; i < num_bytes; ++i)
		{
			// Bytes 4000 to 4003 belong to word 1000, whose value 1001 = 0x3E9 is written as E9 03
			// 00 00.
			const uint32_t word = (uint32_t)(i / 4 + 1);
			f.put((char)((word >> (8 * (i % 4))) & 0xFF));
		}
	}

	// Turns the outcome of a load into text, so that tests can compare messages; a load that
	// succeeds gives "no exception".
	std::string loadError()
	{
		try
		{
			SobolDirectionNumbers::loadSobolDirectionNumbers(dir);
		}
		catch(Veltra::Exception& e)
		{
			return e.what();
		}
		return "no exception";
	}

	std::string dir;
};

} // namespace


TEST_F(SobolDirectionNumbersTest, LoadsExactlyTheFirstWordsOfAFileLongEnough)
{
	// One extra byte leaves a partial word at the end, which must not change the word count.
	for(size_t extra : { (size_t)0, (size_t)1, (size_t)4000 })
	{
		SCOPED_TRACE(extra);
		writeFile(SobolDirectionNumbers::NUM_BYTES + extra);
		const std::vector<uint32_t> words = SobolDirectionNumbers::loadSobolDirectionNumbers(dir);
		ASSERT_EQ(words.size(), SobolDirectionNumbers::NUM_WORDS);
		EXPECT_EQ(words[0], 1u); // little-endian words
		EXPECT_EQ(words[1000], 1001u);
		EXPECT_EQ(words.back(), (uint32_t)SobolDirectionNumbers::NUM_WORDS);
	}
}

TEST_F(SobolDirectionNumbersTest, RejectsAShortFile)
{
	for(size_t size : { SobolDirectionNumbers::NUM_BYTES - 1, (size_t)0, (size_t)100 })
	{
		SCOPED_TRACE(size);
		writeFile(size);
		EXPECT_EQ(loadError(), "dirdata.bin file was invalid.");
	}
}

TEST_F(SobolDirectionNumbersTest, MissingFileFailsWithTheMappingError)
{
	// SetUp creates only the folder, so there is no file to map here.
	const std::string msg = loadError();
	EXPECT_NE(msg, "no exception");
	EXPECT_NE(msg.find("dirdata.bin"), std::string::npos) << msg;
}

TEST_F(SobolDirectionNumbersTest, GlobalTableIsLoadedOnceUntilFreed)
{
	EXPECT_EQ(SobolDirectionNumbers::getGlobal(), nullptr);
	writeFile(SobolDirectionNumbers::NUM_BYTES);
	SobolDirectionNumbers::loadGlobal(dir);
	const std::vector<uint32_t>* table = SobolDirectionNumbers::getGlobal();
	ASSERT_NE(table, nullptr);
	EXPECT_EQ(table->size(), SobolDirectionNumbers::NUM_WORDS);

	// A second start-up does not read the file again.
	std::filesystem::remove(dir + "/data/dirdata.bin");
	SobolDirectionNumbers::loadGlobal(dir);
	EXPECT_EQ(SobolDirectionNumbers::getGlobal(), table);

	SobolDirectionNumbers::freeGlobal();
	EXPECT_EQ(SobolDirectionNumbers::getGlobal(), nullptr);
	// The file is still gone, so this load has to read and fail, which also shows that a failed
	// load leaves no table behind.
	EXPECT_THROW(SobolDirectionNumbers::loadGlobal(dir), Veltra::Exception);
	EXPECT_EQ(SobolDirectionNumbers::getGlobal(), nullptr);
}

// The file the build generates beside the programs (the tests run from that directory).
TEST(SobolDirectionData, GeneratedFileHoldsTheJoeKuoRecords)
{
	const std::vector<uint32_t> w = SobolDirectionNumbers::loadSobolDirectionNumbers(".");
	ASSERT_EQ(w.size(), SobolDirectionNumbers::NUM_WORDS);

	// Dimensions 2, 3 and 4 of the published table: d, s, a, m_1 .. m_s.
	const std::vector<uint32_t> start = { 2, 1, 0, 1,   3, 2, 1, 1, 3,   4, 3, 1, 1, 3, 1 };
	EXPECT_EQ(std::vector<uint32_t>(w.begin(), w.begin() + start.size()), start);

	// Walking the records reaches dimension 21201 exactly at the end, before the padding word.
	size_t pos = 0;
	uint32_t expected_d = 2;
	while(pos < w.size() - 1)
	{
		ASSERT_EQ(w[pos], expected_d) << "record at word " << pos;
		const uint32_t s = w[pos + 1];
		ASSERT_TRUE(s >= 1 && s <= 18) << "dimension " << expected_d;
		// a has one bit for each of the s - 1 inner coefficients, so for s = 3 it must be below 4.
		ASSERT_LT(w[pos + 2], 1u << (s - 1));
		for(uint32_t j = 1; j <= s; ++j)
		{
			// j counts from 1, so m_1 is at pos + 3, just after the three header words.
			const uint32_t m = w[pos + 2 + j];
			// Because m_j is below 2^j, the shift by 32 - j in expandDirectionNumbers loses no
			// bits, and because it is odd, bit 32 - j is the lowest one set.
			ASSERT_TRUE(m % 2 == 1 && m < (1u << j)) << "dimension " << expected_d << " m_" << j;
		}
		pos += 3 + s;
		++expected_d;
	}
	EXPECT_EQ(pos, w.size() - 1);
	EXPECT_EQ(expected_d, 21202u);
	EXPECT_EQ(w.back(), 0u);
}
