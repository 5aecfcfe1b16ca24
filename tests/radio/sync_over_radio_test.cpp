// Two stations on two fake radios sharing one mesh, one of them with the longest node name a
// radio keeps: every record line (and the first version's line beside it) must reach the other
// station whole, also when a station re-sends another's record under its long author name.
#include <gtest/gtest.h>

#include <string>

#include "meshcore/commands.h"
#include "radio_fixture.h"
#include "sync/mesh_node.h"
#include "text/utf8.h"

namespace {

using namespace mesh_sync;
using namespace radio_testing;

TEST(SyncOverRadio, LongestNamesSyncEveryEditWithTheCommentShortenedWhole) {
    auto mesh = mesh_with({direct_route()});
    const std::string node_name = "Upper Meadow Aid Station Radio7";
    ASSERT_EQ(node_name.size(), meshcore::MAX_NAME_BYTES);
    const auto radio_named = [&](std::string name) {
        fake_radio::Options options;
        options.radio.name = std::move(name);
        options.mesh = mesh;
        return options;
    };
    TestRadio near_radio(radio_named(node_name));
    TestRadio far_radio(radio_named("Finish"));
    MeshCoreTransport near_link(near_radio.transport_options());
    MeshCoreTransport far_link(far_radio.transport_options());

    BibTable roster;
    for (int bib = 101; bib <= 104; ++bib) roster[std::to_string(bib)].set("Name", "Runner");
    BibTable near_table = roster;
    BibTable far_table = roster;
    const std::string tent = "Upper Meadow Aid Station";
    Collector<std::string> near_heard;
    MeshNode near(tent, near_table, near_link,
                  [&](const std::string& bib, const std::string& origin) {
                      if (origin == "mesh") near_heard.add(bib);
                  });
    near.send_v1 = true;
    Collector<std::string> far_updates;
    const std::string far_tent = "Lower Meadow Aid Station";
    MeshNode far(far_tent, far_table, far_link,
                 [&](const std::string& bib, const std::string&) { far_updates.add(bib); });
    near_link.start();
    far_link.start();
    EXPECT_EQ(near_link.max_line_bytes(), meshcore::RADIO_TEXT_BYTES - node_name.size() - 2);

    std::string comment;  // 50 characters of two and three bytes, and escapes
    for (int i = 0; i < 25; ++i) comment += i % 5 == 0 ? "|\xE2\x82\xAC" : "\xC3\xBC\xE2\x82\xAC";
    comment = std::string(text_base::utf8_head(comment, MAX_COMMENT));
    int edits = 0;  // registers changed: each reaches the far station as one line
    for (int bib = 101; bib <= 104; ++bib) {
        ASSERT_TRUE(near.local_change(std::to_string(bib), tent, "08:0" + std::to_string(bib % 10),
                                      "", comment));
        edits += 2;  // the times and the comment
    }
    ASSERT_TRUE(near.local_change("101", tent, "08:01", "2:30 PM", comment));
    edits += 2;  // the comment, cut to fit, differs from the whole one given again
    ASSERT_TRUE(far_updates.wait_count(static_cast<std::size_t>(edits), 30s));

    for (const auto& [bib, row] : near_table) {
        const BibRow& far_row = *far_table.find(bib);
        for (const auto column : MESH_FIELDS) {
            EXPECT_EQ(far_row.get(column), row.get(column)) << bib << " " << column;
        }
        EXPECT_EQ(far_row.records, row.records) << bib;
        EXPECT_EQ(far_row._ts, row._ts);
        const std::string_view sent = row.get(COL_COMMENT);
        EXPECT_TRUE(text_base::utf8_is_valid(sent)) << bib;
        EXPECT_FALSE(sent.empty()) << bib;
        EXPECT_LT(sent.size(), comment.size()) << bib;
        EXPECT_TRUE(comment.starts_with(sent)) << bib;
    }
    EXPECT_EQ(far_table.find("101")->get(COL_OUTTIME), "2:30 PM");

    // The near station re-sends the far one's record beside its own: the far author rides
    // along, or with both long names the record goes as the far station's own line.
    ASSERT_TRUE(far.record_times("103", far_tent, "11:58 PM", "11:59 PM"));
    ASSERT_TRUE(near_heard.wait_count(2, 30s));  // the far in and out times, one line each
    // Five edits of a record line for each register changed and one v1 line each.
    const std::size_t before = static_cast<std::size_t>(edits) + 5;
    ASSERT_TRUE(near_radio.wait_channel_sends(before));
    ASSERT_TRUE(near.resend("103"));
    ASSERT_TRUE(near_radio.wait_channel_sends(before + 5));  // four records, one v1 line
    for (const auto& sent : near_radio.channel_sends()) {
        EXPECT_LE(sent.text.size(), near_link.max_line_bytes()) << sent.text;
    }
    EXPECT_EQ(far_table.find("103")->records, near_table.find("103")->records);

    // A line too long even without its comment is refused whole: nothing written or sent.
    const std::size_t sends = near_radio.channel_sends().size();
    const std::string huge_tent(130, 'T');
    EXPECT_THROW(near.local_change("102", huge_tent, "09:00", "", "x"), LineTooLong);
    EXPECT_EQ(near_table.find("102")->get(COL_TENT), tent);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(near_radio.channel_sends().size(), sends);

    near_link.stop();
    far_link.stop();
}

}  // namespace
