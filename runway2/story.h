// Stories: with story analysis a page is read like a newspaper page. Each story is a galley
// chain with its headlines, byline, break-out quotes and pictures (the Story records of the
// KVOPage). Headline candidates are found above galleys, chains that share a headline are
// joined, the stories are made, headlines claimed by several stories settled and loose
// galleys attached to chains. The queries below serve classification and text output.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct DItemGalley;
struct DItemPicture;
struct KVOPage;
struct Story;

// Clears the page's story records and count.
void storiesClear(KVOPage* page);
// The galley's headline candidates (at most 9, furthest first); their first lines get
// LINE_HEADLINE_CANDIDATE.
void storyHeadlineCandidates(DItemGalley* galley);
void storiesHeadlineCandidatesAll(KVOPage* page);
// The whole story stage; 0 or the error code of the story bits.
int storiesBuild(KVOPage* page);
// 1 when another chain owns one of the head's headline candidates; otherwise the chains that
// share a candidate are joined and 0 returned.
int storyAbsorbViaHeadline(DItemGalley* head);
// Adds the candidates of the chain's later galleys that stand in another column.
void storyCollectHeadlines(DItemGalley* head);
// A new story of the chain (nothing when KVO_PAGE_MAX_STORIES - 1 exist).
void storyAdd(DItemGalley* head);
void storiesMake(KVOPage* page);
// A headline listed by several stories stays with the first in reading order.
void storiesResolveHeadlines(KVOPage* page);
// Empties a story: its galleys lose their candidates and previous links; marked written.
void storyReset(Story* story);
void storyComputeBox(Story* story);
// Links galleys without candidates or predecessor to a chain that may continue into them.
void storiesAttachOrphans(KVOPage* page);

// Lookups (the found story's index is kept in the page's storyFound).
Story* storyOfFirstGalley(DItemGalley* galley);
Story* storyOfHeadline(DItemGalley* galley);
bool galleyInStoryGalleys(DItemGalley* galley);
// The first story that lists the galley as headline, break-out, galley (with chains) or byline.
Story* storyOfGalley(DItemGalley* galley);
// A story lists the picture or a story box overlaps the picture's box.
bool pictureInStory(DItemPicture* picture);
// The smallest distance from the box to the story's galleys (1,000,000 when nothing lies in
// line with the box), and the galley that gives it (may be null).
float storyDistance(const KVORect* box, Story* story, DItemGalley** nearest);
