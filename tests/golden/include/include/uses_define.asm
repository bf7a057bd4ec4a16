        db VALUE
