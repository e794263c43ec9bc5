/*
 * Checks OutputFile, which writes into a temporary file and places it under the target name only
 * on commit. Each parameterised test runs for both kinds of temporary file, with and without
 * --force. One test checks that the target holds either its old content or the complete new file.
 * Another checks that an output given up leaves the folder as it was, and a third that a name
 * created after open is replaced only with force. Two plain tests cover kept permissions and the
 * reasons given when open refuses a path.
 */
#include <gtest/gtest.h>

#include "helpers/CliRunner.h"
#include "OutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

// The output file in process, for both kinds of temporary file: the unnamed one the
// tool uses on Linux, and the hidden named one it falls back to elsewhere.

namespace
{
    using Temporary = OutputFile::Temporary;

    juce::String describe (Temporary temporary, bool force)
    {
        // Gives "unnamed", "named", or either followed by ", --force".
        return juce::String (temporary == Temporary::namedOnly ? "named" : "unnamed") + (force ? ", --force" : "");
    }

    void writeText (const OutputFile& output, const std::string& text)
    {
        // Writing through the raw descriptor shows that the descriptor itself is open for writing.
        // The write must take the whole text in one call.
        ASSERT_EQ (::write (output.getDescriptor(), text.data(), text.size()), (ssize_t) text.size());
    }

    /** The names in the folder other than those given. */
    juce::StringArray othersIn (const WorkingFolder& work, const juce::StringArray& known)
    {
        juce::StringArray others;

        // Listing entries are "path size time", so the name is cut at the first space before it is
        // matched. Extra entries are kept whole, so a failure shows their size and time.
        for (const auto& entry : work.listing())
            if (! known.contains (entry.upToFirstOccurrenceOf (" ", false, false)))
                others.add (entry);

        return others;
    }

    struct Case
    {
        Temporary temporary;
        bool force;
    };

    /** Each test runs for both kinds of temporary file, with and without --force. */
    class OutputFileCase  : public testing::TestWithParam<Case> {};

    std::string nameOf (const testing::TestParamInfo<Case>& info)
    {
        // Test names may not hold spaces or punctuation, so only lowercase letters are kept, e.g.
        // "unnamed, --force" becomes "unnamedforce".
        return describe (info.param.temporary, info.param.force).retainCharacters ("abcdefghijklmnopqrstuvwxyz").toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P (OutputFile, OutputFileCase,
                          testing::Values (Case { Temporary::unnamedWherePossible, false }, Case { Temporary::unnamedWherePossible, true },
                                           Case { Temporary::namedOnly, false }, Case { Temporary::namedOnly, true }),
                          nameOf);

TEST_P (OutputFileCase, TheTargetIsEitherTheCompleteNewFileOrWhatItWas)
{
    const auto c = GetParam();
    WorkingFolder work;

    // With force, the target already exists. Without force it must not exist, or open would refuse
    // it.
    if (c.force)
        work.file ("take.wav").replaceWithText ("old");

    auto output = OutputFile::open ("take.wav", c.force, c.temporary);
    writeText (*output, "new and complete");

    // While it is written, the target is untouched; only the named kind shows a hidden file.
    const auto during = othersIn (work, { "take.wav" });

    if (c.temporary == Temporary::namedOnly)
    {
        ASSERT_EQ (during.size(), 1);
        EXPECT_TRUE (during[0].startsWith (".take.wav.")) << during[0];
        EXPECT_EQ (juce::String (output->getTemporaryPath()), during[0].upToFirstOccurrenceOf (" ", false, false));
    }
    else
    {
        EXPECT_TRUE (during.isEmpty()) << during.joinIntoString ("\n");
        EXPECT_TRUE (output->hasUnnamedTemporary());
    }

    // A missing file loads as an empty string, so without force this means the target was not
    // created before commit.
    EXPECT_EQ (work.file ("take.wav").loadFileAsString(), c.force ? "old" : "");

    ASSERT_TRUE (output->commit().wasOk());
    EXPECT_EQ (work.file ("take.wav").loadFileAsString(), "new and complete");
    // Commit also removes the named temporary, so only the target is left.
    EXPECT_TRUE (othersIn (work, { "take.wav" }).isEmpty());

    // What was written is read back through the run's own descriptor.
    const auto readBack = output->readBack();
    ASSERT_NE (readBack, nullptr);
    EXPECT_EQ (readBack->readEntireStreamAsString(), "new and complete");
}

TEST_P (OutputFileCase, AFileGivenUpLeavesNothingBehind)
{
    const auto c = GetParam();
    WorkingFolder work;

    if (c.force)
        work.file ("take.wav").replaceWithText ("old");

    // The listing holds sizes and modification times, so even the old file's time must be
    // unchanged.
    const auto before = work.listing();
    {
        auto output = OutputFile::open ("take.wav", c.force, c.temporary);
        writeText (*output, "half a file");

        if (c.force)
            output->discard();   // and without it, the destructor gives it up
    }

    EXPECT_EQ (work.listing(), before);
}

TEST_P (OutputFileCase, ANameTakenMeanwhileIsReplacedOnlyWithForce)
{
    const auto c = GetParam();
    WorkingFolder work;

    auto output = OutputFile::open ("take.wav", c.force, c.temporary);
    writeText (*output, "this run's");
    // The name is taken between open and commit. The check made at open cannot see this, so commit
    // must handle it.
    work.file ("take.wav").replaceWithText ("another program's");   // after the check at open

    const auto placed = output->commit();

    // Without force, commit fails and keeps the other program's file. With force, the run's file
    // replaces it. In both cases no temporary is left behind.
    EXPECT_EQ (placed.wasOk(), c.force) << placed.getErrorMessage();
    EXPECT_EQ (work.file ("take.wav").loadFileAsString(), c.force ? "this run's" : "another program's");
    EXPECT_TRUE (othersIn (work, { "take.wav" }).isEmpty());

    if (! c.force)
    {
        EXPECT_TRUE (placed.getErrorMessage().startsWith ("could not put \"take.wav\" in place: ")
                     && placed.getErrorMessage().contains ("created by another program")) << placed.getErrorMessage();
    }
}

TEST (OutputFile, ReplacingAFileKeepsItsPermissions)
{
    WorkingFolder work;
    work.file ("private.wav").replaceWithText ("old");
    // A mode narrower than the usual default, so a new file's default permissions would not pass
    // as kept ones.
    ASSERT_EQ (::chmod ("private.wav", 0600), 0);

    auto output = OutputFile::open ("private.wav", true);
    writeText (*output, "new");
    ASSERT_TRUE (output->commit().wasOk());

    struct stat info {};
    ASSERT_EQ (::stat ("private.wav", &info), 0);
    // The 07777 mask also compares the setuid, setgid and sticky bits.
    EXPECT_EQ (info.st_mode & 07777, 0600u);
}

TEST (OutputFile, WhatCannotBeOpenedIsRefusedWithTheReason)
{
    WorkingFolder work;
    work.file ("existing.wav").replaceWithText ("keep");
    work.file ("folder").createDirectory();

    // The four refusals are: an existing file without --force, a folder, a missing parent folder,
    // and a file used as a parent. The last two carry the system's own error text.
    const std::pair<std::string, const char*> cases[] = {
        { "existing.wav", "already exists" },
        { "folder", "is a folder" },
        { "missing/take.wav", "No such file or directory" },
        { "existing.wav/take.wav", "Not a directory" },
    };

    for (const auto& [path, problem] : cases)
    {
        SCOPED_TRACE (path);

        try
        {
            OutputFile::open (path, false);
            // Reached only if open returned instead of throwing.
            ADD_FAILURE() << "opened";
        }
        catch (const OutputFile::OpenFailure& failure)
        {
            // Every message starts with the path in quotes and a space.
            EXPECT_TRUE (failure.message.startsWith ("\"" + juce::String (path) + "\" ")) << failure.message;
            EXPECT_TRUE (failure.message.contains (problem)) << failure.message;
        }
    }

    // The refused open left the existing file as it was.
    EXPECT_EQ (work.file ("existing.wav").loadFileAsString(), "keep");
}
