// Large space holds the bodies of big byte objects, so that a scavenge copies only their headers.
// When it has no room it sends the bodies of old objects to old space and slides the rest together,
// which is why any allocation may move a large body.
#pragma once

#include "mman/space/blockTable.h"

constexpr Word kDefaultLargeTenureThreshold = 5000;

// A byte object of more bytes than this is best kept here.
constexpr Word kLargeObjectThreshold = 1024;

inline BlockTable largeSpace;

// While fewer slots than this are free, scavenges tenure the owners of large bodies.
inline Word largeTenureThreshold = kDefaultLargeTenureThreshold;

inline Address largeSpaceBaseSlot;
inline Address oldLargeSpaceBoundary;  // the end of the region

// The address of a block for `owner`, making room if need be; 0 if there is none.
Address registerLargeObj(Oop owner, Word slots);

// Hands a block to another header; Oop::none frees it.
void reRegisterLargeObj(Oop oldOwner, Oop newOwner);

Word largeSlotsToTenure();

// Slides all bodies down, leaving one free block.
void compactLargeSpace();
