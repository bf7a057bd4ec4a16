        org $8000
        db vesk.double(1)
        include "tables.vesk"
        db vesk.tables.dobule(1)
        db vesk.tables.nothing_like_it(1)
        db vesk.other.double(1)
        db vesk.dub(1)
