        ORG $8000
        !assert a == 5
        !watch hl
        ret
