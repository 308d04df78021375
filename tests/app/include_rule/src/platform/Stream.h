// A header of the layer below the rooms.
