#include "StateCheck.h"

#include "plugin/UserRoutes.h"

#include <gtest/gtest.h>

// Replays the route fuzzer's corpus: route files as the editor saves them and the mutants of them
// the fuzzer kept for reaching new code in the reader. Whatever reads as a route loads into a
// processor with every parameter in its range; whatever does not changes nothing.
TEST (RouteCorpus, EveryFileReadsToLegalValuesOrIsRefused)
{
    auto files = juce::File (ROADFLARE_ROUTE_CORPUS).findChildFiles (juce::File::findFiles, false);
    files.sort();
    ASSERT_FALSE (files.isEmpty()) << "no corpus in " << ROADFLARE_ROUTE_CORPUS;

    int routes = 0;
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        const auto reading = UserRoutes::read (file);
        if (! reading.ok())
            continue;

        ++routes;
        ASSERT_EQ (reading.values.size(), rfStockValues().size());

        RoadflareProcessor processor;
        processor.applyUserRoute (file.getFileNameWithoutExtension(), reading.values);
        EXPECT_EQ (findParameterOutOfRange (processor), "");
        EXPECT_FALSE (processor.isRouteEdited());
    }
    EXPECT_GT (routes, 0);
}
