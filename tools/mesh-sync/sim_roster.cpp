/*
 * Seeds each simulated station with the same ten runners, bibs 101 to 110, so both panels start
 * from identical rows.
 */
#include "sim_roster.h"

#include <array>

namespace mesh_sync::tool {

BibTable demo_roster() {
    struct Runner {
        const char* bib;
        const char* last;
        const char* first;
    };
    static constexpr std::array<Runner, 10> runners{{
        {"101", "Lindqvist", "Maja"},
        {"102", "Okafor", "Daniel"},
        {"103", "Brennan", "Siobhan"},
        {"104", "Tanaka", "Hiro"},
        {"105", "Moreau", "Claire"},
        {"106", "Haddad", "Omar"},
        {"107", "Novak", "Petra"},
        {"108", "Alvarez", "Lucia"},
        {"109", "Kowalski", "Jan"},
        {"110", "Fitzgerald", "Rose"},
    }};
    BibTable roster;
    for (const Runner& runner : runners) {
        BibRow& row = roster[runner.bib];
        row.set("Last", runner.last);
        row.set("First", runner.first);
        // Each synced column is written as "", so every row starts with all of MESH_FIELDS present
        // and nothing synced.
        for (const std::string_view column : MESH_FIELDS) row.set(column, "");
    }
    return roster;
}

}  // namespace mesh_sync::tool
