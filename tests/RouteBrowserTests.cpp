// The route browser: factory and user routes in the editor's route box, stepping, loading and
// saving user route files, the edited marker, and how route files are read when they are bad.
// Every test works in a temporary folder of its own, never in the user's music folder.
#include "plugin/FactoryRoutes.h"
#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "plugin/UserRoutes.h"

#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Reads a parameter in its own units: getValue gives the normalised 0..1 value, and
// convertFrom0to1 maps it back through the parameter's range, so tests can compare against plain
// numbers such as 40 or -3.
float realValue (RoadflareProcessor& processor, const juce::String& id)
{
    auto* parameter = processor.parameters.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

// The inverse of realValue. Going through setValueNotifyingHost sends the change down the same
// notifying path that a host or knob edit takes.
void setRealValue (RoadflareProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Linear search over rfStockValues. An id with no stock entry fails the current test but still
// returns 0, so the caller can carry on.
float stockValue (const std::string& id)
{
    for (const auto& [stockId, value] : rfStockValues())
        if (stockId == id)
            return value;
    ADD_FAILURE() << "no stock value for " << id;
    return 0.0f;
}

// Takes a snapshot of every parameter's real value in kParameterIds order, so two snapshots
// compare element by element to show that nothing changed.
std::vector<float> allValues (RoadflareProcessor& processor)
{
    std::vector<float> values;
    for (const auto* id : RoadflareProcessor::kParameterIds)
        values.push_back (realValue (processor, id));
    return values;
}

/** A route file's text: a PARAMS root holding the given PARAM entries. */
juce::String routeText (const std::vector<std::pair<juce::String, juce::String>>& entries, const juce::String& rootTag = "PARAMS")
{
    // The header and each entry end in CRLF. The saving test checks that a saved file starts with
    // this same header line.
    juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + rootTag + ">\r\n";
    for (const auto& [id, value] : entries)
        text << "  <PARAM id=\"" << id << "\" value=\"" << value << "\"/>\r\n";
    return text + "</" + rootTag + ">\r\n";
}

class RouteBrowser : public testing::Test
{
protected:
    void SetUp() override
    {
        // getNonexistentChildFile picks a fresh name under the temp directory. The Presets folder
        // beneath it is not created here; writeRoute creates it on demand, so tests that need a
        // missing folder start with one.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("roadflare-routes", "", false)
                     .getChildFile ("Presets");
        // This is set before any editor is opened, so every route box the tests build lists this
        // folder.
        processor.userRouteFolder = folder;
    }

    void TearDown() override
    {
        // The editor is dropped before the files go. The parent is deleted rather than Presets
        // alone, so the uniquely named folder is removed as well.
        editor.reset();
        folder.getParentDirectory().deleteRecursively();
    }

    juce::File writeRoute (const juce::String& name, const juce::String& text)
    {
        // createDirectory also succeeds when the folder already exists, so writeRoute can be
        // called any number of times.
        folder.createDirectory();
        auto file = folder.getChildFile (name + UserRoutes::kExtension);
        // A failed write marks the test failed, but the file is still returned.
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    RoadflareEditor& openEditor()
    {
        // The old editor is destroyed before createEditor runs, so at most one editor of this
        // processor exists at once.
        editor.reset();
        // createEditor returns a base editor pointer. The dynamic_cast gives access to
        // RoadflareEditor members and would store null if the type differed.
        editor.reset (dynamic_cast<RoadflareEditor*> (processor.createEditor()));
        return *editor;
    }

    int selectUserRoute (const juce::String& name)
    {
        // User route ids follow the editor's file list order: entry j gets kFirstUserRouteId + j,
        // which the listing test shows to be 1000 + j.
        const auto& files = editor->getUserRouteFiles();
        for (int j = 0; j < files.size(); ++j)
            if (files[j].getFileNameWithoutExtension() == name)
            {
                // sendNotificationSync runs the box's change handler before setSelectedId returns,
                // so the route is already loaded when this helper comes back.
                editor->routeBox.setSelectedId (RoadflareEditor::kFirstUserRouteId + j, juce::sendNotificationSync);
                return RoadflareEditor::kFirstUserRouteId + j;
            }
        // A missing name fails the test and returns 0, an id that no item in the box carries.
        ADD_FAILURE() << "no user route " << name;
        return 0;
    }

    bool hasHeading() const
    {
        // Walks the box's root menu. The first section header found decides the result, so a
        // header with any other text gives false.
        for (juce::PopupMenu::MenuItemIterator item (*editor->routeBox.getRootMenu()); item.next();)
            if (item.getItem().isSectionHeader)
                return item.getItem().text == "YOUR ROUTES";
        return false;
    }

    juce::File folder;
    RoadflareProcessor processor;
    std::unique_ptr<RoadflareEditor> editor;
};
} // namespace

TEST_F (RouteBrowser, ListsFactoryRoutesThenUserRoutesSortedIgnoringCase)
{
    auto& box = openEditor().routeBox;
    ASSERT_EQ (box.getNumItems(), kNumFactoryRoutes);
    for (int i = 0; i < kNumFactoryRoutes; ++i)
    {
        // Factory items carry ids 1 to kNumFactoryRoutes, that is, program index plus one.
        EXPECT_EQ (box.getItemId (i), i + 1);
        EXPECT_EQ (box.getItemText (i), processor.getProgramName (i));
    }
    EXPECT_FALSE (hasHeading());

    writeRoute ("route b", routeText ({}));
    writeRoute ("Route a", routeText ({}));
    writeRoute ("ROUTE C", routeText ({}));
    // A file of another extension, a directory named with the route extension and a route file
    // nested inside that directory are all left out; only the three routes above get items.
    folder.getChildFile ("notes.txt").replaceWithText ("not a route");
    folder.getChildFile ("folder.rfpreset").createDirectory();
    folder.getChildFile ("folder.rfpreset").getChildFile ("nested.rfpreset").replaceWithText (routeText ({}));

    // The box was filled when the editor opened, so it is rebuilt explicitly after the files are
    // written.
    editor->refreshPresetBox (0);
    ASSERT_EQ (box.getNumItems(), kNumFactoryRoutes + 3);
    EXPECT_TRUE (hasHeading());
    // The order ignores case: a, b, C. A plain byte order would put the all-capitals name first.
    const char* const expected[] = { "Route a", "route b", "ROUTE C" };
    for (int j = 0; j < 3; ++j)
    {
        EXPECT_EQ (box.getItemId (kNumFactoryRoutes + j), 1000 + j);
        EXPECT_EQ (box.getItemText (kNumFactoryRoutes + j), expected[j]);
    }
}

TEST_F (RouteBrowser, PreviousAndNextWrapAndStepFromTheCurrentFactoryRoute)
{
    writeRoute ("Mine", routeText ({ { "feedback", "12" } }));
    auto& box = openEditor().routeBox;

    // Id 1 is program 0. Stepping back wraps to the last factory route, id 12 or program 11, so
    // the test assumes twelve factory routes.
    box.setSelectedId (1, juce::sendNotificationSync);
    editor->prevButton.onClick();
    // Gives queued messages a chance to run before the selection and program are checked.
    pumpMessages (60);
    EXPECT_EQ (box.getSelectedId(), 12);
    EXPECT_EQ (processor.getCurrentProgram(), 11);

    editor->nextButton.onClick();
    pumpMessages (60);
    EXPECT_EQ (box.getSelectedId(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    // From a user route the buttons step from the factory route that is current in the processor.
    box.setSelectedId (4, juce::sendNotificationSync);
    // The processor's current program is still 3 from id 4, so Next goes to program 4 (id 5) and
    // does not step on from the user route's place in the list.
    selectUserRoute ("Mine");
    ASSERT_EQ (processor.userRoute, "Mine");
    editor->nextButton.onClick();
    pumpMessages (60);
    EXPECT_EQ (box.getSelectedId(), 5);
    EXPECT_EQ (processor.getCurrentProgram(), 4);
    EXPECT_TRUE (processor.userRoute.isEmpty());
}

TEST_F (RouteBrowser, LoadingAUserRouteSetsRoutedParametersOnly)
{
    // No feedback entry, an unrouted mix entry, a value out of range, one that is not a number, a
    // later duplicate, and an entry of another tag that comes first and so counts.
    juce::String text = routeText ({ { "delayMix", "loud" }, { "mix", "5" }, { "hold", "99999" },
                                     { "verbType", "2" }, { "verbType", "4" } });
    // Inserted right after the root's opening tag, ahead of every PARAM entry.
    text = text.replace ("<PARAMS>", "<PARAMS><KNOB id=\"charAge\" value=\"77\"/>");
    writeRoute ("Odd One", text);

    openEditor();
    // Program 3 and the three edits give values that differ from stock, so each check can tell
    // whether the file, the stock value or the old value won.
    processor.applyPreset (3);
    setRealValue (processor, "feedback", 71.0f);
    setRealValue (processor, "mix", 40.0f);
    setRealValue (processor, "output", -3.0f);

    selectUserRoute ("Odd One");

    EXPECT_EQ (processor.userRoute, "Odd One");
    // Routed ids with no usable entry (feedback absent, delayMix not a number) fall back to stock
    // instead of keeping 71 or the program's value. Unrouted mix and output keep 40 and -3, hold
    // is clamped to its range end, and verbType takes the first of its duplicates.
    EXPECT_NEAR (realValue (processor, "feedback"), stockValue ("feedback"), 1e-3f);
    EXPECT_NEAR (realValue (processor, "delayMix"), stockValue ("delayMix"), 1e-3f);
    EXPECT_NEAR (realValue (processor, "mix"), 40.0f, 1e-3f);
    EXPECT_NEAR (realValue (processor, "output"), -3.0f, 1e-3f);
    EXPECT_NEAR (realValue (processor, "hold"), processor.parameters.getParameterRange ("hold").end, 1e-3f);
    EXPECT_NEAR (realValue (processor, "verbType"), 2.0f, 1e-3f);
    EXPECT_NEAR (realValue (processor, "charAge"), 77.0f, 1e-3f);
    // A freshly loaded route counts as unedited, even though some of its values were replaced or
    // clamped while reading.
    EXPECT_FALSE (processor.isRouteEdited());
}

TEST_F (RouteBrowser, EditedMarkerFollowsRoutedParametersOnly)
{
    writeRoute ("Route 2026-03-14 21.07.55", routeText ({ { "feedback", "40" } }));
    auto& box = openEditor().routeBox;
    const int id = selectUserRoute ("Route 2026-03-14 21.07.55");

    // trackRoute is the tick that refreshes the box's text and selection. The tests call it by
    // hand so each state can be checked in turn.
    editor->trackRoute();
    EXPECT_EQ (box.getText(), "Route 2026-03-14 21.07.55");
    EXPECT_EQ (box.getSelectedId(), id);

    // A change of 0.2 from the stored 40 adds the " *" marker while the selection stays put; the
    // change of 0.04 below does not count as an edit.
    setRealValue (processor, "feedback", 40.2f);
    editor->trackRoute();
    EXPECT_EQ (box.getText(), "Route 2026-03-14 21.07.55 *");
    EXPECT_EQ (box.getSelectedId(), id);

    setRealValue (processor, "feedback", 40.04f);
    editor->trackRoute();
    EXPECT_EQ (box.getText(), "Route 2026-03-14 21.07.55");

    const std::pair<const char*, float> unrouted[] = { { "mix", 12.0f }, { "output", -9.0f }, { "throwLevel", 3.0f },
                                                       { "threshold", -50.0f }, { "autoThresh", 0.0f } };
    // None of these parameters counts as an edit of the route, whatever value they are given.
    for (const auto& [parameterId, value] : unrouted)
    {
        setRealValue (processor, parameterId, value);
        editor->trackRoute();
        EXPECT_EQ (box.getText(), "Route 2026-03-14 21.07.55") << parameterId;
    }

    // The same with a factory route.
    box.setSelectedId (7, juce::sendNotificationSync);
    editor->trackRoute();
    EXPECT_EQ (box.getText(), processor.getProgramName (6));
    setRealValue (processor, "verbPre", realValue (processor, "verbPre") + 5.0f);
    editor->trackRoute();
    EXPECT_EQ (box.getText(), processor.getProgramName (6) + " *");
    EXPECT_EQ (box.getSelectedId(), 7);
}

TEST_F (RouteBrowser, SavingWritesTheRoutedTreeAndListsIt)
{
    openEditor();
    processor.applyPreset (2);
    // A property on the state tree that is not a parameter, to show that saving writes parameters
    // only.
    processor.parameters.state.setProperty ("guiScaleUI", 1.25, nullptr);
    setRealValue (processor, "feedback", 63.0f);

    // Calling onClick directly saves at once, so the files are checked right after without pumping
    // messages.
    editor->saveButton.onClick();

    const auto files = UserRoutes::list (folder);
    ASSERT_EQ (files.size(), 1);
    EXPECT_TRUE (files[0].getFileName().startsWith ("Route "));
    // Only the saved file is in the folder, so nothing else created while writing was left behind.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1); // no temporary file left
    EXPECT_EQ (editor->getUserRouteFiles().size(), 1);
    // The new file becomes user route id 1000 and is selected in the box, while the processor's
    // program and userRoute stay as they were.
    EXPECT_EQ (editor->routeBox.getSelectedId(), 1000);

    // Saving changes no route and no parameter.
    EXPECT_EQ (processor.getCurrentProgram(), 2);
    EXPECT_TRUE (processor.userRoute.isEmpty());

    const auto xml = juce::parseXML (files[0]);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMS");
    EXPECT_FALSE (xml->hasAttribute ("guiScaleUI"));
    // 39 PARAM entries, one per routed parameter; unrouted ids are not written, as the loop below
    // checks.
    EXPECT_EQ (xml->getNumChildElements(), 39);
    for (auto* entry : xml->getChildIterator())
    {
        EXPECT_EQ (entry->getTagName(), "PARAM");
        EXPECT_FALSE (rfIsUnrouted (entry->getStringAttribute ("id").toStdString()));
        // Each saved value matches the live value to within 1e-4, so feedback is written as the 63
        // that was set.
        EXPECT_NEAR (entry->getDoubleAttribute ("value"), realValue (processor, entry->getStringAttribute ("id")), 1e-4);
    }
    EXPECT_TRUE (files[0].loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));

    // The next tick puts the box back on the current route; what was saved loads back.
    editor->trackRoute();
    // The tick moves the selection from the saved file back to id 3, because program 2 is still
    // the current route.
    EXPECT_EQ (editor->routeBox.getSelectedId(), 3);
    setRealValue (processor, "feedback", 10.0f);
    selectUserRoute (files[0].getFileNameWithoutExtension());
    EXPECT_NEAR (realValue (processor, "feedback"), 63.0f, 1e-3f);
}

TEST_F (RouteBrowser, SavesInTheSameSecondNeverOverwrite)
{
    // juce::Time's month argument counts from zero, so month index 2 shows up as the third month
    // in the file name. The final true means local time.
    const juce::Time time (2026, 2, 14, 21, 7, 55, 0, true);
    const auto first = UserRoutes::save (processor.parameters.copyState(), folder, time);
    // Saving twice in the same second produces the same base name; the second file gets "(2)"
    // appended instead of replacing the first.
    const auto second = UserRoutes::save (processor.parameters.copyState(), folder, time);

    EXPECT_EQ (first.getFileName(), "Route 2026-03-14 21.07.55.rfpreset");
    EXPECT_EQ (second.getFileName(), "Route 2026-03-14 21.07.55(2).rfpreset");
    EXPECT_TRUE (first.existsAsFile());
    EXPECT_TRUE (second.existsAsFile());
}

TEST_F (RouteBrowser, SaveFailureLeavesNothingBehind)
{
    // A folder that cannot be made (a file stands where it, or its parent, would be).
    folder.getParentDirectory().createDirectory();
    // A file at the folder's own path makes both the folder and any child beneath it impossible to
    // create as directories.
    folder.replaceWithText ("in the way");
    // Each failed save returns a default juce::File. The checks below confirm that nothing was
    // written or altered.
    EXPECT_EQ (UserRoutes::save (processor.parameters.copyState(), folder, juce::Time::getCurrentTime()), juce::File());
    EXPECT_EQ (UserRoutes::save (processor.parameters.copyState(), folder.getChildFile ("deeper"), juce::Time::getCurrentTime()), juce::File());
    // A folder that exists but takes no new files, root included.
    EXPECT_EQ (UserRoutes::save (processor.parameters.copyState(), juce::File ("/sys"), juce::Time::getCurrentTime()), juce::File());
    EXPECT_EQ (folder.loadFileAsString(), "in the way");
    // The parent holds only the blocking file.
    EXPECT_EQ (folder.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    openEditor();
    const int selected = editor->routeBox.getSelectedId();
    // Through the editor, a failed save adds no item and leaves the selection where it was.
    editor->saveButton.onClick();
    EXPECT_EQ (editor->getUserRouteFiles().size(), 0);
    EXPECT_EQ (editor->routeBox.getSelectedId(), selected);
}

TEST_F (RouteBrowser, CurrentUserRouteWhoseFileHasGone)
{
    const auto file = writeRoute ("Gone Soon", routeText ({ { "feedback", "33" } }));
    writeRoute ("Stays", routeText ({}));
    auto& box = openEditor().routeBox;
    selectUserRoute ("Gone Soon");
    editor->trackRoute();
    ASSERT_EQ (box.getText(), "Gone Soon");

    // The file goes while the route is current; the next window lists the folder without it.
    file.deleteFile();
    // Reopening the editor lists the folder again, while the processor still names the deleted
    // file as its user route.
    auto& reopenedBox = openEditor().routeBox;
    for (int tick = 0; tick < 3; ++tick)
    {
        editor->trackRoute();
        EXPECT_EQ (reopenedBox.getText(), "Gone Soon");
        // With no item for the current route, the box shows that route's name as text with id 0
        // selected. It stays that way over repeated ticks instead of falling back to a factory
        // route.
        EXPECT_EQ (reopenedBox.getSelectedId(), 0);
        ASSERT_EQ (editor->getUserRouteFiles().size(), 1);
        EXPECT_EQ (editor->getUserRouteFiles()[0].getFileNameWithoutExtension(), "Stays");
    }
}

TEST_F (RouteBrowser, BadRouteFilesChangeNothing)
{
    // 50000 unclosed nested elements, to test reading of very deep nesting.
    juce::String deep;
    for (int i = 0; i < 50000; ++i)
        deep << "<a>";

    const std::pair<const char*, juce::String> cases[] = {
        { "not xml", "this is not a route" },
        { "empty", "" },
        { "cut short", routeText ({ { "feedback", "12" } }).dropLastCharacters (12) },
        { "another root", routeText ({ { "feedback", "12" } }, "PRESET") },
        { "deep nesting", "<PARAMS>" + deep },
        { "entity expansion", "<?xml version=\"1.0\"?><!DOCTYPE PARAMS [<!ENTITY a \"&a;&a;\">]><PARAMS><PARAM id=\"feedback\" value=\"&a;\"/></PARAMS>" },
        { "processing instruction inside", "<PARAMS><?x y?>text<PARAM id=\"feedback\" value=\"12\"/></PARAMS>" },
    };

    for (const auto& [name, text] : cases)
        writeRoute (name, text);

    // Invalid UTF-8, and a file of tens of megabytes.
    auto broken = folder.getChildFile (juce::String ("bad utf8") + UserRoutes::kExtension);
    const char bytes[] = "<PARAMS><PARAM id=\"feedback\" value=\"12\xff\xfe\"/></PARAMS>";
    // replaceWithData writes the bytes unchanged rather than encoding them as text; sizeof - 1
    // drops the terminating NUL.
    broken.replaceWithData (bytes, sizeof (bytes) - 1);
    auto huge = folder.getChildFile (juce::String ("huge") + UserRoutes::kExtension);
    {
        // The stream is scoped, so it is flushed and closed before the size check.
        juce::FileOutputStream stream (huge);
        stream.writeText ("<PARAMS>", false, false, nullptr);
        const juce::String filler = "<PARAM id=\"feedback\" value=\"12\"/>";
        for (int i = 0; i < 1000000; ++i)
            stream.writeText (filler, false, false, nullptr);
        stream.writeText ("</PARAMS>", false, false, nullptr);
    }
    // Each filler entry is 33 bytes, so a million of them make 33,000,000 bytes plus the root
    // tags, just over the 31,457,280 that 30 MiB amounts to.
    ASSERT_GT (huge.getSize(), 30 * 1024 * 1024);

    auto& box = openEditor().routeBox;
    // Program 8 plus an edited feedback give a known state. Every bad file must leave all values,
    // userRoute and the program as they are.
    processor.applyPreset (8);
    setRealValue (processor, "feedback", 55.0f);
    const auto before = allValues (processor);

    for (const auto& file : editor->getUserRouteFiles())
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        // read reports failure for each file before selecting it in the box is tried.
        EXPECT_FALSE (UserRoutes::read (file).ok());

        selectUserRoute (file.getFileNameWithoutExtension());
        EXPECT_EQ (allValues (processor), before);
        EXPECT_TRUE (processor.userRoute.isEmpty());
        EXPECT_EQ (processor.getCurrentProgram(), 8);

        // The next tick puts the selection back on the current route.
        editor->trackRoute();
        // The tick puts the selection back on id 9 (program 8) and shows the marker, because
        // feedback was set to 55.
        EXPECT_EQ (box.getSelectedId(), 9);
        EXPECT_EQ (box.getText(), processor.getProgramName (8) + " *");
    }
    // Every bad file is still listed, the seven cases plus the broken-UTF-8 and huge files, so
    // listing does not depend on whether a file reads.
    EXPECT_EQ (editor->getUserRouteFiles().size(), (int) std::size (cases) + 2);
}

TEST (RouteFileReading, RefusesTextThatLeadsTheParserPastItsEnd)
{
    // A NUL that ends a character reference is stepped over; an entity the parser does not know is
    // expanded as markup and parsed beyond its end. Plain references still read.
    const char withNul[] = "<PARAMS><PARAM id=\"feedback\" value=\"&#x\0\xff\xff\"/></PARAMS>";
    // parse takes a pointer and a byte count, so the embedded NUL is part of the input; only the
    // string's terminator is left out.
    EXPECT_EQ (UserRoutes::parse (withNul, sizeof (withNul) - 1).failure, UserRoutes::Failure::unsafe);

    const std::pair<const char*, bool> cases[] = {
        { "<PARAMS><PARAM id=\"feedback\" value=\"1&<PARAMS>\"/></PARAMS>", false },
        { "<PARAMS><PARAM id=\"feedback\" value=\"&feedback;\"/></PARAMS>", false },
        { "<PARAMS><PARAM id=\"feedback\" value=\"&#s;\"/></PARAMS>", false },
        { "<PARAMS><PARAM id=\"feedback\" value=\"&#x123456789;\"/></PARAMS>", false },
        { "<PARAMS><PARAM id=\"feedback\" value=\"&#52;&#x35;\" note=\"&amp;&lt;&gt;&quot;&apos;\"/></PARAMS>", true },
    };
    for (const auto& [text, readable] : cases)
    {
        const auto reading = UserRoutes::parse (text, std::strlen (text));
        EXPECT_EQ (reading.ok(), readable) << text;
        // Only the readable case yields values, and its two character references must read as 45.
        for (const auto& [id, value] : reading.values)
        {
            if (id == "feedback")
            {
                EXPECT_FLOAT_EQ (value, 45.0f);
            }
        }
    }
}

TEST (RouteFileReading, AcceptsTheRootInAnyCaseAndReportsWhatItReplaced)
{
    // The root is lower case. 1e999 overflows a float and the empty value is no number; both are
    // replaced with stock and reported in notNumbers, while the id nonsense goes to unknownIds.
    const auto text = routeText ({ { "feedback", "61.5" }, { "charAge", "1e999" }, { "charWow", "" }, { "nonsense", "1" } }, "params");
    const auto reading = UserRoutes::parse (text.toRawUTF8(), text.getNumBytesAsUTF8());

    ASSERT_TRUE (reading.ok());
    // values holds one entry per stock id, whatever the file contains; feedback is the only one
    // taken from the file.
    ASSERT_EQ (reading.values.size(), rfStockValues().size());
    for (const auto& [id, value] : reading.values)
    {
        if (id == "feedback")
            EXPECT_FLOAT_EQ (value, 61.5f);
        else
            EXPECT_FLOAT_EQ (value, stockValue (id)) << id;
    }
    EXPECT_TRUE (reading.notNumbers.contains ("charAge"));
    EXPECT_TRUE (reading.notNumbers.contains ("charWow"));
    // stockFallbacks names ids missing from the file: delayMix was never written, while feedback
    // was read.
    EXPECT_FALSE (reading.stockFallbacks.contains ("feedback"));
    EXPECT_TRUE (reading.stockFallbacks.contains ("delayMix"));
    EXPECT_EQ (reading.unknownIds, juce::StringArray ("nonsense"));
}
